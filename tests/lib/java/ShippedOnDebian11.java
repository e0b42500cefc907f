import io.corvane.velmo.nativelib.NativeTerminal;

import java.nio.file.Path;
import java.util.Arrays;

/**
 * The installed library in a Debian 11 JVM (tests/lib/load_on_debian11.sh):
 * ShippedOnDebian11 LIBRARY. A "plain" session runs a command and its
 * picture is read back.
 */
public final class ShippedOnDebian11 {
    static final int RED = 0xcc0000, GREEN = 0x00cc00;

    public static void main(String[] args) throws Exception {
        System.out.println("java " + System.getProperty("java.runtime.version"));
        System.load(args[0]);
        try {
            NativeTerminal.nativeCreate(80, 24, 16.0f, "/bin/bash", "/tmp", "nosuch");
            throw new AssertionError("nativeCreate with an unknown backend returned");
        } catch (RuntimeException e) {
            Check.equal("Unknown backend: nosuch", e.getMessage(), "the exception's message");
        }
        Path dir = Check.tempDir("velmo-debian11-");
        try (Terminal t = new Terminal(80, 24, dir)) {
            int[] d = t.dimensions();
            Check.equal(Arrays.toString(new int[] {800, 552, 10, 23}), Arrays.toString(d), "dimensions at 16 px");
            // Colours that no rasteriser can shade: four cells of red
            // background, and two full blocks (U+2588) of the font in green.
            t.type("clear; printf 'velmo \\033[41m    \\033[0m \\033[32m\\342\\226\\210\\342\\226\\210\\033[0m\\n'; "
                    + "echo $((6 * 7)) > out.txt\r");
            Check.eventually(10, t::frame, () -> Check.readOrEmpty(dir.resolve("out.txt")).equals("42\n"),
                    "the command's file");
            t.settle(300);

            Check.equal(4 * d[2] * d[3], count(t, d, 0, RED), "red pixels: four whole cells in row 1");
            Check.that(count(t, d, 0, RED) == count(t, d, -1, RED), "red only in row 1");
            Check.that(count(t, d, 0, GREEN) >= d[2] * d[3], "two full blocks of green ink in row 1");
            int ink = 0;
            for (int col = 0; col < 5; col++) ink += inkPixels(t, d, col, 0);
            Check.that(ink > 5 * 20, "the letters of \"velmo\" have ink: " + ink + " pixels");
            for (int i = 3; i < t.pixels.capacity(); i += 4) Check.equal(255, t.pixels.get(i) & 0xff, "alpha at byte " + i);
        } finally {
            Check.deleteTree(dir);
        }
        System.out.println("ok: a plain session ran and its picture was read back");
    }

    /** Pixels of exactly `rgb` in text row `row`, or in the whole picture for -1. */
    static int count(Terminal t, int[] d, int row, int rgb) {
        int y0 = row < 0 ? 0 : row * d[3], y1 = row < 0 ? d[1] : y0 + d[3], n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < d[0]; x++) n += t.rgbAt(x, y, d[0]) == rgb ? 1 : 0;
        return n;
    }

    /** Pixels of cell (col, row) that differ from its top-left pixel, the background. */
    static int inkPixels(Terminal t, int[] d, int col, int row) {
        int background = t.rgbAt(col * d[2], row * d[3], d[0]), n = 0;
        for (int y = row * d[3]; y < (row + 1) * d[3]; y++)
            for (int x = col * d[2]; x < (col + 1) * d[2]; x++) n += t.rgbAt(x, y, d[0]) != background ? 1 : 0;
        return n;
    }
}
