import io.corvane.velmo.nativelib.NativeTerminal;

import java.nio.ByteBuffer;
import java.util.Arrays;

/**
 * Frames per second of nativePollPty + nativeGetPixelData from Java, on a
 * screen full of coloured text: java -cp CLASSES PixelBench LIBRARY [seconds]
 */
public final class PixelBench {
    public static void main(String[] args) throws Exception {
        System.load(java.nio.file.Path.of(args[0]).toAbsolutePath().toString());
        double seconds = args.length > 1 ? Double.parseDouble(args[1]) : 3.0;
        for (int[] size : new int[][] {{80, 24}, {240, 67}}) run(size[0], size[1], seconds);
    }

    static void run(int cols, int rows, double seconds) throws Exception {
        long handle = NativeTerminal.nativeCreate(cols, rows, 16.0f, "/bin/bash", "/tmp", "plain");
        try {
            // Every cell but the last row: a letter in one of 7 colours, then
            // the shell sleeps so the screen stays as it is.
            NativeTerminal.nativeSendText(handle, "clear; s=ABCDEFGHIJKLMNOPQRSTUVWXYZ; "
                    + "for ((r = 1; r < LINES; r++)); do for ((c = 0; c < COLUMNS; c++)); do "
                    + "printf '\\e[3%dm%s' $(((r + c) % 7 + 1)) \"${s:$(((r * 7 + c) % 26)):1}\"; done; done; sleep 600\r");
            int[] d = NativeTerminal.nativeGetDimensions(handle);
            ByteBuffer pixels = ByteBuffer.allocateDirect(d[0] * d[1] * 4);
            ByteBuffer empty = ByteBuffer.allocateDirect(0);
            ByteBuffer copy = ByteBuffer.allocateDirect(pixels.capacity());
            waitUntilQuiet(handle, pixels);

            Runnable full = () -> {
                NativeTerminal.nativePollPty(handle);
                NativeTerminal.nativeGetPixelData(handle, pixels);
            };
            Runnable withoutCopy = () -> {
                NativeTerminal.nativePollPty(handle);
                NativeTerminal.nativeGetPixelData(handle, empty);
            };
            Runnable copyOnly = () -> copy.put(0, pixels, 0, pixels.capacity());
            // Rounds alternate the three so that a busy machine hurts them alike;
            // each figure is the median of its rounds.
            int rounds = 5;
            double[][] rates = new double[3][rounds];
            for (int r = 0; r < rounds; r++) {
                rates[0][r] = fps(seconds / rounds, full);
                rates[1][r] = fps(seconds / rounds, withoutCopy);
                rates[2][r] = fps(seconds / rounds, copyOnly);
            }
            double fullFps = median(rates[0]), renderOnly = median(rates[1]), memcpy = median(rates[2]);
            System.out.printf("%dx%d (%dx%d px, %d bytes): poll+getPixelData %.0f fps (%.1f us/frame); "
                            + "poll+render without copy %.0f fps (%.1f us); one direct-buffer copy %.1f us%n",
                    cols, rows, d[0], d[1], pixels.capacity(), fullFps, 1e6 / fullFps, renderOnly, 1e6 / renderOnly, 1e6 / memcpy);
        } finally {
            NativeTerminal.nativeDestroy(handle);
        }
    }

    static void waitUntilQuiet(long handle, ByteBuffer pixels) throws InterruptedException {
        byte[] last = new byte[pixels.capacity()], now = new byte[pixels.capacity()];
        long quietSince = System.nanoTime(), deadline = System.nanoTime() + 120_000_000_000L;
        while (System.nanoTime() < deadline) {
            NativeTerminal.nativePollPty(handle);
            NativeTerminal.nativeGetPixelData(handle, pixels);
            pixels.get(0, now);
            if (!Arrays.equals(last, now)) {
                System.arraycopy(now, 0, last, 0, now.length);
                quietSince = System.nanoTime();
            } else if (System.nanoTime() - quietSince > 1_000_000_000L) {
                return;
            }
            Thread.sleep(20);
        }
    }

    static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    static double fps(double seconds, Runnable frame) {
        for (int i = 0; i < 50; i++) frame.run();  // warm-up: JIT and caches
        long frames = 0, start = System.nanoTime(), end = start + (long) (seconds * 1e9), now;
        do {
            frame.run();
            frames++;
        } while ((now = System.nanoTime()) < end);
        return frames / ((now - start) / 1e9);
    }
}
