import io.corvane.velmo.nativelib.NativeTerminal;

import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import javax.imageio.ImageIO;

/**
 * Opens a terminal on the "plain" backend, runs one colourful command and
 * saves the rendered screen as a PNG: java -cp CLASSES VelmoDemo LIBRARY [OUT.png]
 */
public final class VelmoDemo {
    static final int KEY_ENTER = 257;

    public static void main(String[] args) throws Exception {
        if (args.length < 1) {
            System.err.println("usage: VelmoDemo path/to/libvelmo_minecraft.so [out.png]");
            System.exit(2);
        }
        System.load(Path.of(args[0]).toAbsolutePath().toString());
        Path png = Path.of(args.length > 1 ? args[1] : "velmo-demo.png").toAbsolutePath();
        String shell = chooseShell();
        String directory = System.getProperty("user.dir");

        long handle;
        try {
            handle = NativeTerminal.nativeCreate(100, 30, 16.0f, shell, directory, "plain");
        } catch (RuntimeException e) {
            System.err.println("demo: could not open a terminal: " + e.getMessage());
            System.exit(1);
            return;
        }
        try {
            settle(handle, 400, 5_000);  // the shell's start-up and prompt
            NativeTerminal.nativeSendText(handle,
                    "printf '\\e[1;31mred \\e[32mgreen \\e[33myellow \\e[34mblue \\e[35mmagenta "
                            + "\\e[36mcyan\\e[0m \\e[7m inverse \\e[0m\\n'; ls -l --color=always");
            NativeTerminal.nativeSendKey(handle, KEY_ENTER, 0);
            ByteBuffer pixels = settle(handle, 600, 10_000);
            int[] d = NativeTerminal.nativeGetDimensions(handle);
            writePng(pixels, d[0], d[1], png);
        } finally {
            NativeTerminal.nativeDestroy(handle);
        }
        System.out.println(png);
    }

    /** $SHELL; else the library's own choice when that is /bin/zsh; else bash. */
    static String chooseShell() {
        String shell = System.getenv("SHELL");
        if (shell == null || shell.isEmpty()) shell = Files.isExecutable(Path.of("/bin/zsh")) ? "/bin/zsh" : "/bin/bash";
        // A zsh without start-up files greets with an interactive set-up menu
        // that would hide the demo's output.
        if (shell.endsWith("/zsh") && !hasZshStartupFiles()) shell = "/bin/bash";
        return shell.equals("/bin/zsh") && System.getenv("SHELL") == null ? "" : shell;
    }

    static boolean hasZshStartupFiles() {
        String dir = System.getenv("ZDOTDIR");
        if (dir == null) dir = System.getProperty("user.home");
        for (String name : new String[] {".zshrc", ".zshenv", ".zprofile", ".zlogin"})
            if (new File(dir, name).exists()) return true;
        return false;
    }

    /** Polls and renders until the picture has not changed for quietMillis. */
    static ByteBuffer settle(long handle, long quietMillis, long maxMillis) throws InterruptedException {
        int[] d = NativeTerminal.nativeGetDimensions(handle);
        ByteBuffer pixels = ByteBuffer.allocateDirect(d[0] * d[1] * 4);
        byte[] last = new byte[pixels.capacity()], now = new byte[pixels.capacity()];
        long start = System.nanoTime(), quietSince = start;
        while ((System.nanoTime() - start) / 1_000_000 < maxMillis) {
            NativeTerminal.nativePollPty(handle);
            NativeTerminal.nativeGetPixelData(handle, pixels);
            pixels.get(0, now);
            if (!Arrays.equals(last, now)) {
                System.arraycopy(now, 0, last, 0, now.length);
                quietSince = System.nanoTime();
            } else if ((System.nanoTime() - quietSince) / 1_000_000 >= quietMillis) {
                break;
            }
            Thread.sleep(20);
        }
        return pixels;
    }

    static void writePng(ByteBuffer rgba, int width, int height, Path out) throws Exception {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int at = (y * width + x) * 4;
                image.setRGB(x, y, ((rgba.get(at) & 0xff) << 16) | ((rgba.get(at + 1) & 0xff) << 8) | (rgba.get(at + 2) & 0xff));
            }
        if (!ImageIO.write(image, "png", out.toFile())) throw new IllegalStateException("no PNG writer");
    }
}
