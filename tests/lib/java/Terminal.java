import io.corvane.velmo.nativelib.NativeTerminal;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;

/** A bash session driven through the natives, with helpers to look at its picture. */
final class Terminal implements AutoCloseable {
    static final int KEY_ENTER = 257;
    static final int KEY_UP = 265;

    final long handle;
    ByteBuffer pixels;

    Terminal(int cols, int rows, Path workingDirectory) {
        handle = NativeTerminal.nativeCreate(cols, rows, 16.0f, "/bin/bash", workingDirectory.toString(), "plain");
        Check.that(handle != 0, "nativeCreate returned a handle");
    }

    int[] dimensions() {
        return NativeTerminal.nativeGetDimensions(handle);
    }

    void type(String text) {
        NativeTerminal.nativeSendText(handle, text);
    }

    void key(int glfwKey) {
        NativeTerminal.nativeSendKey(handle, glfwKey, 0);
    }

    /** Polls and renders into `pixels`, sized to the current picture. */
    void frame() {
        NativeTerminal.nativePollPty(handle);
        int[] d = dimensions();
        int size = d[0] * d[1] * 4;
        if (pixels == null || pixels.capacity() != size) pixels = ByteBuffer.allocateDirect(size).order(ByteOrder.nativeOrder());
        Check.that(NativeTerminal.nativeGetPixelData(handle, pixels), "nativeGetPixelData into a direct buffer");
    }

    /** Polls until nothing new arrives for `quietMillis`. */
    void settle(long quietMillis) {
        long quietSince = System.nanoTime();
        byte[] last = null;
        long deadline = System.nanoTime() + 10_000_000_000L;
        while (System.nanoTime() < deadline) {
            frame();
            byte[] now = snapshot();
            if (last == null || !java.util.Arrays.equals(last, now)) {
                last = now;
                quietSince = System.nanoTime();
            } else if (System.nanoTime() - quietSince > quietMillis * 1_000_000L) {
                return;
            }
            sleep(10);
        }
    }

    byte[] snapshot() {
        byte[] copy = new byte[pixels.capacity()];
        pixels.get(0, copy);
        return copy;
    }

    /** The RGB of the pixel at the centre of cell (col, row), as 0xRRGGBB. */
    int cellCentre(int col, int row) {
        int[] d = dimensions();
        int x = col * d[2] + d[2] / 2;
        int y = row * d[3] + d[3] / 2;
        return rgbAt(x, y, d[0]);
    }

    int rgbAt(int x, int y, int width) {
        int at = (y * width + x) * 4;
        return ((pixels.get(at) & 0xff) << 16) | ((pixels.get(at + 1) & 0xff) << 8) | (pixels.get(at + 2) & 0xff);
    }

    /** The pixel of cell (col, row) where `channel` (16 red, 8 green, 0 blue) leads the others most. */
    int strongest(int col, int row, int channel) {
        int[] d = dimensions();
        int best = 0, bestLead = Integer.MIN_VALUE;
        for (int y = row * d[3]; y < (row + 1) * d[3]; y++)
            for (int x = col * d[2]; x < (col + 1) * d[2]; x++) {
                int rgb = rgbAt(x, y, d[0]);
                int lead = 2 * ((rgb >> channel) & 0xff);
                for (int other : new int[] {16, 8, 0}) if (other != channel) lead -= (rgb >> other) & 0xff;
                if (lead > bestLead) {
                    bestLead = lead;
                    best = rgb;
                }
            }
        return best;
    }

    static boolean dominant(int rgb, int channel) {
        int c = (rgb >> channel) & 0xff;
        for (int other : new int[] {16, 8, 0})
            if (other != channel && c < ((rgb >> other) & 0xff) + 60) return false;
        return c > 100;
    }

    static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            throw new AssertionError(e);
        }
    }

    @Override
    public void close() {
        NativeTerminal.nativeDestroy(handle);
    }
}
