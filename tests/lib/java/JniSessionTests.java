import io.corvane.velmo.nativelib.NativeTerminal;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/** The session natives through the real JVM: JniSessionTests LIBRARY SCENARIO. */
public final class JniSessionTests {
    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        Path dir = Check.tempDir("velmo-jni-");
        try {
            switch (args[1]) {
                case "text_and_keys" -> textAndKeys(dir);
                case "picture" -> picture(dir);
                case "resize" -> resize(dir);
                case "scroll" -> scroll(dir);
                case "buffers" -> buffers(dir);
                case "send_text_encoding" -> sendTextEncoding(dir);
                case "create_failure" -> createFailure();
                case "create_defaults" -> createDefaults(dir);
                case "handle_zero" -> handleZero();
                default -> throw new IllegalArgumentException("unknown scenario " + args[1]);
            }
        } finally {
            Check.deleteTree(dir);
        }
        System.out.println("ok " + args[1]);
    }

    /** Text and keys reach the shell; Up recalls the last command. */
    static void textAndKeys(Path dir) {
        Path out = dir.resolve("out.txt");
        try (Terminal t = new Terminal(80, 24, dir)) {
            Check.that(NativeTerminal.nativeIsAlive(t.handle), "alive after create");
            t.type("echo $((6 * 7)) >> out.txt");
            t.key(Terminal.KEY_ENTER);
            Check.eventually(10, t::frame, () -> Check.readOrEmpty(out).equals("42\n"), "the first command's output");
            t.key(Terminal.KEY_UP);
            t.key(Terminal.KEY_ENTER);
            Check.eventually(10, t::frame, () -> Check.readOrEmpty(out).equals("42\n42\n"), "the recalled command");
            Check.that(NativeTerminal.nativePollPty(t.handle), "still alive");
            t.type("echo $$ > pid.txt\r");
            Check.eventually(10, t::frame, () -> Check.readOrEmpty(dir.resolve("pid.txt")).endsWith("\n"), "the pid");
        }
        // nativeDestroy returns once the shell is gone and reaped.
        String pid = Check.readOrEmpty(dir.resolve("pid.txt")).trim();
        Check.that(!Files.exists(Path.of("/proc", pid)), "shell " + pid + " is gone after nativeDestroy");
    }

    /** Coloured cells show their colours where the shell put them. */
    static void picture(Path dir) {
        try (Terminal t = new Terminal(80, 24, dir)) {
            // Row 10, columns 5 to 10: red, green and blue backgrounds, then red,
            // green and blue letters on the default background.
            t.type("clear; printf '\\033[10;5H\\033[41m  \\033[42m  \\033[44m  \\033[0m "
                    + "\\033[31mMM\\033[32mMM\\033[34mMM\\033[0m\\033[20;1H'\r");
            int row = 9;
            Check.eventually(10, t::frame, () -> Terminal.dominant(t.cellCentre(4, row), 16)
                    && Terminal.dominant(t.cellCentre(6, row), 8) && Terminal.dominant(t.cellCentre(8, row), 0),
                    "red, green and blue backgrounds in row 10");
            t.settle(300);
            int[] d = t.dimensions();
            int[] channels = {16, 16, 8, 8, 0, 0};
            for (int i = 0; i < 6; i++) {
                int col = 11 + i;
                int rgb = t.strongest(col, row, channels[i]);
                Check.that(Terminal.dominant(rgb, channels[i]),
                        String.format("letter in column %d has its colour, got %06x", col + 1, rgb));
            }
            Check.that(Terminal.dominant(t.cellCentre(4, row), 16), "red background kept");
            int background = t.cellCentre(40, 15);
            Check.that(!Terminal.dominant(background, 16) && !Terminal.dominant(background, 8)
                    && !Terminal.dominant(background, 0), String.format("an empty cell is uncoloured: %06x", background));
            for (int i = 3; i < t.pixels.capacity(); i += 4 * 97)
                Check.equal(255, t.pixels.get(i) & 0xff, "alpha at byte " + i);
            Check.equal(d[0] * d[1] * 4, t.pixels.capacity(), "pixel bytes");
        }
    }

    static void resize(Path dir) {
        Path out = dir.resolve("size.txt");
        try (Terminal t = new Terminal(80, 24, dir)) {
            int[] before = t.dimensions();
            Check.that(before[2] > 0 && before[3] > 0, "cell size " + Arrays.toString(before));
            Check.equal(80 * before[2], before[0], "pixel width");
            Check.equal(24 * before[3], before[1], "pixel height");
            NativeTerminal.nativeResize(t.handle, 100, 30);
            int[] after = t.dimensions();
            Check.equal(Arrays.toString(new int[] {100 * before[2], 30 * before[3], before[2], before[3]}),
                    Arrays.toString(after), "dimensions after resize");
            NativeTerminal.nativeResize(t.handle, 0, 40);
            NativeTerminal.nativeResize(t.handle, 50, -3);
            Check.equal(Arrays.toString(after), Arrays.toString(t.dimensions()), "0 and negative sizes change nothing");
            t.type("stty size > size.txt\r");
            Check.eventually(10, t::frame, () -> Check.readOrEmpty(out).equals("30 100\n"), "the shell sees 30 x 100");
            Check.equal(after[0] * after[1] * 4, t.pixels.capacity(), "picture of the new size");
        }
    }

    static void scroll(Path dir) {
        try (Terminal t = new Terminal(80, 24, dir)) {
            t.type("clear; seq 1 200\r");
            Check.eventually(10, t::frame, () -> settledAfterOutput(t), "the output");
            t.settle(400);
            byte[] bottom = t.snapshot();
            NativeTerminal.nativeScroll(t.handle, 10);
            t.frame();
            byte[] up = t.snapshot();
            Check.that(!Arrays.equals(bottom, up), "scrolling into the history changes the picture");
            NativeTerminal.nativeScroll(t.handle, 0);
            t.frame();
            Check.that(Arrays.equals(up, t.snapshot()), "a delta of 0 changes nothing");
            NativeTerminal.nativeScroll(t.handle, -10);
            t.frame();
            Check.that(Arrays.equals(bottom, t.snapshot()), "scrolling back shows the bottom again");
        }
    }

    private static boolean settledAfterOutput(Terminal t) {
        // Enough rows painted: the lower half of the picture is no longer blank.
        int[] d = t.dimensions();
        int background = t.rgbAt(d[0] - 1, d[1] - 1, d[0]);
        for (int y = d[1] / 2; y < d[1]; y++)
            for (int x = 0; x < d[2] * 4; x++)
                if (t.rgbAt(x, y, d[0]) != background) return true;
        return false;
    }

    static void buffers(Path dir) {
        try (Terminal t = new Terminal(80, 24, dir)) {
            t.type("printf '\\033[41m%s\\033[0m\\n' hello\r");
            t.settle(300);
            byte[] full = t.snapshot();

            Check.that(!NativeTerminal.nativeGetPixelData(t.handle, ByteBuffer.allocate(full.length)),
                    "a heap buffer is refused");
            Check.that(!NativeTerminal.nativeGetPixelData(t.handle, null), "a null buffer is refused");

            ByteBuffer small = ByteBuffer.allocateDirect(1000);
            small.position(17).limit(600);
            Check.that(NativeTerminal.nativeGetPixelData(t.handle, small), "a small direct buffer");
            byte[] head = new byte[1000];
            small.duplicate().clear().get(0, head);  // absolute reads stop at the limit
            Check.that(Arrays.equals(Arrays.copyOf(full, 1000), head), "the small buffer holds the first bytes");
            Check.equal(17, small.position(), "position untouched");
            Check.equal(600, small.limit(), "limit untouched");

            ByteBuffer large = ByteBuffer.allocateDirect(full.length + 64);
            for (int i = 0; i < large.capacity(); i++) large.put(i, (byte) 0x5a);
            Check.that(NativeTerminal.nativeGetPixelData(t.handle, large), "a large direct buffer");
            byte[] copy = new byte[full.length];
            large.get(0, copy);
            Check.that(Arrays.equals(full, copy), "the large buffer holds the picture");
            for (int i = full.length; i < large.capacity(); i++)
                Check.equal(0x5a, large.get(i) & 0xff, "byte " + i + " past the picture");

            Check.that(NativeTerminal.nativeGetPixelData(t.handle, ByteBuffer.allocateDirect(0)),
                    "a zero-capacity direct buffer");
        }
    }

    /** What nativeSendText writes, byte for byte, recorded by `head` on a raw pty. */
    static void sendTextEncoding(Path dir) throws Exception {
        Path ready = dir.resolve("ready");
        Path out = dir.resolve("out.bin");
        String[] texts = {
            "a\uD83D\uDE00b",  // supplementary: the surrogate halves are joined
            "\u0000",          // U+0000: one zero byte
            "x\uD800y\uD83D\uDE00",  // a lone half: U+FFFD per invalid sequence, the pair too
        };
        byte[] fffd = {(byte) 0xef, (byte) 0xbf, (byte) 0xbd};
        java.io.ByteArrayOutputStream expected = new java.io.ByteArrayOutputStream();
        expected.write(new byte[] {'a', (byte) 0xf0, (byte) 0x9f, (byte) 0x98, (byte) 0x80, 'b'});
        expected.write(0);
        expected.write('x');
        for (int i = 0; i < 3; i++) expected.write(fffd);
        expected.write('y');
        for (int i = 0; i < 6; i++) expected.write(fffd);
        int count = expected.size();
        try (Terminal t = new Terminal(80, 24, dir)) {
            t.type("stty raw -echo; touch ready; head -c " + count + " > out.bin; stty sane\r");
            Check.eventually(10, t::frame, () -> Files.exists(ready), "the recorder");
            NativeTerminal.nativeSendText(t.handle, null);  // writes nothing
            for (String text : texts) NativeTerminal.nativeSendText(t.handle, text);
            Check.eventually(10, t::frame, () -> out.toFile().length() == count, count + " recorded bytes");
            Terminal.sleep(100);
            byte[] recorded = Files.readAllBytes(out);
            Check.equal(Check.hex(expected.toByteArray()), Check.hex(recorded), "bytes written to the shell");
        }
    }

    static void createFailure() {
        for (String name : new String[] {"nope", "d\u00f6cker\uD83D\uDE00"}) {
            try {
                long handle = NativeTerminal.nativeCreate(80, 24, 16.0f, "/bin/bash", "/tmp", name);
                throw new AssertionError("nativeCreate returned " + handle + " for backend " + name);
            } catch (RuntimeException e) {
                Check.equal(RuntimeException.class, e.getClass(), "exception class");
                Check.equal("Unknown backend: " + name, e.getMessage(), "exception message");
            }
        }
    }

    /** Null or empty backend name selects "plain"; null shell and directory count as empty. */
    static void createDefaults(Path dir) {
        for (String backend : new String[] {null, ""}) {
            long handle = NativeTerminal.nativeCreate(40, 10, 14.0f, "/bin/bash", null, backend);
            Check.that(handle != 0, "a plain session for backend " + backend);
            Check.that(NativeTerminal.nativeIsAlive(handle), "alive");
            NativeTerminal.nativeDestroy(handle);
        }
    }

    static void handleZero() {
        NativeTerminal.nativeDestroy(0);
        NativeTerminal.nativeSendText(0, "text");
        NativeTerminal.nativeSendKey(0, Terminal.KEY_ENTER, 0);
        NativeTerminal.nativeResize(0, 100, 30);
        NativeTerminal.nativeScroll(0, 3);
        Check.that(!NativeTerminal.nativePollPty(0), "nativePollPty(0)");
        Check.that(!NativeTerminal.nativeIsAlive(0), "nativeIsAlive(0)");
        Check.that(!NativeTerminal.nativeGetPixelData(0, ByteBuffer.allocateDirect(16)), "nativeGetPixelData(0)");
        int[] first = NativeTerminal.nativeGetDimensions(0);
        int[] second = NativeTerminal.nativeGetDimensions(0);
        Check.equal("[0, 0, 0, 0]", Arrays.toString(first), "nativeGetDimensions(0)");
        Check.that(first != second, "a new array on every call");
    }
}
