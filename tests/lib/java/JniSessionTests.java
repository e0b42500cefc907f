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
                case "nul_arguments" -> nulArguments(dir);
                case "read_only_buffers" -> readOnlyBuffers(dir);
                case "paste_10_mib" -> paste10MiB(dir);
                case "create_out_of_memory" -> createOutOfMemory(dir);
                case "resize_out_of_memory" -> resizeOutOfMemory(dir);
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

    static long children() {
        return ProcessHandle.current().children().count();
    }

    /** A shell or directory holding U+0000 is refused before anything starts; text keeps its NULs (send_text_encoding). */
    static void nulArguments(Path dir) throws Exception {
        Path marker = dir.resolve("ran");
        String[][] rows = {
            // shell, working directory, message
            {"/bin/bash\u0000junk", dir.toString(), "Invalid shell: contains a NUL character"},
            {"/bin/sh", dir + "\u0000/nowhere", "Invalid working directory: contains a NUL character"},
            {"/bin/sh\u0000", null, "Invalid shell: contains a NUL character"},
        };
        for (String[] row : rows) {
            try {
                long handle = NativeTerminal.nativeCreate(80, 24, 16.0f, row[0], row[1], "plain");
                NativeTerminal.nativeDestroy(handle);
                throw new AssertionError("nativeCreate returned a handle for " + row[0].replace("\u0000", "\\0"));
            } catch (RuntimeException e) {
                Check.equal(RuntimeException.class, e.getClass(), "exception class");
                Check.equal(row[2], e.getMessage(), "exception message");
            }
            Check.equal(0L, children(), "no shell was started");
        }
        Check.that(!Files.exists(marker), "nothing ran");
    }

    /** A buffer that refuses writes gets false and keeps its bytes; a writable mapping takes the picture. */
    static void readOnlyBuffers(Path dir) throws Exception {
        try (Terminal t = new Terminal(80, 24, dir)) {
            t.type("printf '\\033[41m%s\\033[0m\\n' hello\r");
            t.settle(300);
            byte[] full = t.snapshot();

            ByteBuffer direct = ByteBuffer.allocateDirect(full.length);
            for (int i = 0; i < direct.capacity(); i++) direct.put(i, (byte) 0x5a);
            ByteBuffer view = direct.asReadOnlyBuffer();
            Check.that(view.isDirect() && view.isReadOnly(), "a read-only direct view");
            Check.that(!NativeTerminal.nativeGetPixelData(t.handle, view), "a read-only view is refused");
            for (int i = 0; i < direct.capacity(); i += 97) Check.equal(0x5a, direct.get(i) & 0xff, "byte " + i + " kept");

            Path file = dir.resolve("mapped.bin");
            Files.write(file, new byte[full.length]);
            try (var channel = java.nio.channels.FileChannel.open(file, java.nio.file.StandardOpenOption.READ,
                    java.nio.file.StandardOpenOption.WRITE)) {
                var readOnly = channel.map(java.nio.channels.FileChannel.MapMode.READ_ONLY, 0, full.length);
                Check.that(!NativeTerminal.nativeGetPixelData(t.handle, readOnly), "a READ_ONLY mapping is refused");
                var writable = channel.map(java.nio.channels.FileChannel.MapMode.READ_WRITE, 0, full.length);
                Check.that(NativeTerminal.nativeGetPixelData(t.handle, writable), "a READ_WRITE mapping takes pixels");
                byte[] copy = new byte[full.length];
                writable.get(0, copy);
                Check.that(Arrays.equals(full, copy), "the mapping holds the picture");
            }
            Check.that(NativeTerminal.nativeGetPixelData(t.handle, direct.duplicate()), "a writable duplicate");
        }
    }

    /** A 10 MiB paste waits for the shell and reaches it byte for byte. */
    static void paste10MiB(Path dir) throws Exception {
        int count = 10 << 20;
        java.util.Random random = new java.util.Random(14);
        StringBuilder text = new StringBuilder(count);
        while (text.length() < count) {
            int length = 1 + random.nextInt(120);
            for (int i = 0; i < length && text.length() < count - 1; i++) text.append((char) (' ' + random.nextInt(95)));
            text.append('\n');
        }
        text.setLength(count);
        byte[] expected = text.toString().getBytes(java.nio.charset.StandardCharsets.US_ASCII);
        Path ready = dir.resolve("ready");
        Path out = dir.resolve("pasted");
        try (Terminal t = new Terminal(80, 24, dir)) {
            t.type("stty raw -echo; touch ready; head -c " + count + " > pasted; stty sane\r");
            Check.eventually(10, t::frame, () -> Files.exists(ready), "the recorder");
            NativeTerminal.nativeSendText(t.handle, text.toString());
            // Each poll sends what the terminal has room for; poll often.
            Runnable polls = () -> {
                for (int i = 0; i < 200; i++) NativeTerminal.nativePollPty(t.handle);
            };
            Check.eventually(120, polls, () -> out.toFile().length() >= count, "all " + count + " bytes");
            Terminal.sleep(100);
            byte[] arrived = Files.readAllBytes(out);
            Check.equal(count, arrived.length, "bytes arrived");
            Check.that(Arrays.equals(expected, arrived), "the paste arrived unchanged");
        }
    }

    /** Cell size of the font size used here, from a small session. */
    static int[] cellSize(Path dir) {
        try (Terminal t = new Terminal(10, 5, dir)) {
            int[] d = t.dimensions();
            return new int[] {d[2], d[3]};
        }
    }

    /** Columns and rows whose picture takes about 3.5 GB: more than the address-space limit of this JVM. */
    static int[] hugeSize(Path dir) {
        int[] cell = cellSize(dir);
        int cols = 2000;
        int rows = (int) (3_500_000_000L / (4L * cell[0] * cell[1] * cols));
        return new int[] {cols, rows};
    }

    /** Run under `ulimit -v`: a session whose buffers cannot be had raises and leaves no shell behind. */
    static void createOutOfMemory(Path dir) {
        int[] huge = hugeSize(dir);
        Check.equal(0L, children(), "no shell before");
        try {
            long handle = NativeTerminal.nativeCreate(huge[0], huge[1], 16.0f, "/bin/bash", dir.toString(), "plain");
            NativeTerminal.nativeDestroy(handle);
            throw new AssertionError("no exception; nativeCreate returned " + handle + " for " + huge[0] + "x" + huge[1]);
        } catch (RuntimeException e) {
            Check.equal(RuntimeException.class, e.getClass(), "exception class");
            Check.equal("Failed to create session: out of memory", e.getMessage(), "exception message");
        }
        Check.equal(0L, children(), "the shell started for it is gone");
        try (Terminal t = new Terminal(80, 24, dir)) {
            Check.that(NativeTerminal.nativeIsAlive(t.handle), "a session of a sound size still works");
        }
    }

    /** Run under `ulimit -v`: a resize whose buffers cannot be had changes nothing. */
    static void resizeOutOfMemory(Path dir) {
        int[] huge = hugeSize(dir);
        Path out = dir.resolve("size.txt");
        try (Terminal t = new Terminal(80, 24, dir)) {
            // A slow shell start can leave the screen quiet for longer than the settle
            // time, so wait for the command to have run before taking the picture.
            Path ran = dir.resolve("ran.txt");
            t.type("printf '\\033[42m%s\\033[0m\\n' before; echo > ran.txt\r");
            Check.eventually(10, t::frame, () -> Check.readOrEmpty(ran).equals("\n"), "the command ran");
            t.settle(300);
            int[] before = t.dimensions();
            byte[] picture = t.snapshot();
            NativeTerminal.nativeResize(t.handle, huge[0], huge[1]);
            Check.equal(Arrays.toString(before), Arrays.toString(t.dimensions()), "dimensions unchanged");
            t.frame();
            Check.that(Arrays.equals(picture, t.snapshot()), "the picture is unchanged");
            t.type("stty size > size.txt\r");
            Check.eventually(10, t::frame, () -> Check.readOrEmpty(out).equals("24 80\n"), "the shell still sees 24 x 80");
            NativeTerminal.nativeResize(t.handle, 100, 30);
            Check.equal(100 * before[2], t.dimensions()[0], "a sound resize still works");
        }
    }
}
