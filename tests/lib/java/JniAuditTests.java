import io.corvane.velmo.nativelib.NativeTerminal;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The audit natives through the real JVM: JniAuditTests LIBRARY SCENARIO.
 * The audit log is set once per process, so every scenario is a JVM of its own.
 */
public final class JniAuditTests {
    static final String TS = "\"ts\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"";

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        // A scenario on a file system of its own gets that directory last.
        Path dir = args.length > 2 ? Path.of(args[2]) : Check.tempDir("velmo-audit-");
        try {
            switch (args[1]) {
                case "before_and_after_init" -> beforeAndAfterInit(dir);
                case "threads" -> threads(dir);
                case "second_init" -> secondInit(dir);
                case "line_forms" -> lineForms(dir);
                case "details_as_written" -> detailsAsWritten(dir);
                case "hostile_paths" -> hostilePaths(dir);
                case "full_disk" -> fullDisk(dir);
                default -> throw new IllegalArgumentException("unknown scenario " + args[1]);
            }
        } finally {
            if (args.length > 2) {
                try (var entries = Files.list(dir)) {
                    for (Path entry : entries.toList()) Check.deleteTree(entry);
                }
            } else {
                Check.deleteTree(dir);
            }
        }
        System.out.println("ok " + args[1]);
    }

    static List<String> lines(Path file) throws Exception {
        return Files.exists(file) ? Files.readAllLines(file) : List.of();
    }

    static void beforeAndAfterInit(Path dir) throws Exception {
        Path log = dir.resolve("logs/audit.log");
        NativeTerminal.nativeAuditEventGlobal("too early", "{}");
        NativeTerminal.nativeAuditEvent(0, "too early", "{}");
        Files.writeString(dir.resolve("plain-file"), "x");
        NativeTerminal.nativeInitAudit(dir.resolve("plain-file/sub/audit.log").toString());  // cannot open: no exception
        NativeTerminal.nativeInitAudit(null);
        NativeTerminal.nativeAuditEventGlobal("still too early", "{}");
        NativeTerminal.nativeInitAudit(log.toString());
        Check.that(Files.exists(log), "the file and its directories are created");
        Check.equal(0L, Files.size(log), "nothing from before the init");
        NativeTerminal.nativeAuditEventGlobal(null, "{}");
        NativeTerminal.nativeAuditEventGlobal("no details", null);
        NativeTerminal.nativeAuditEventGlobal("global", "{\"user\":\"steve\"}");
        NativeTerminal.nativeAuditEvent(0, "handle zero", "");
        NativeTerminal.nativeAuditEvent(0x7fff_1234L, "unused handle", "");
        List<String> lines = lines(log);
        Check.equal(3, lines.size(), "lines " + lines);
        Check.that(lines.get(0).matches("\\{" + TS + ",\"event\":\"global\",\"user\":\"steve\"\\}"), lines.get(0));
        Check.that(lines.get(1).matches("\\{" + TS + ",\"event\":\"handle zero\"\\}"), lines.get(1));
        Check.that(lines.get(2).matches("\\{" + TS + ",\"event\":\"unused handle\"\\}"), lines.get(2));
    }

    static void threads(Path dir) throws Exception {
        Path log = dir.resolve("audit.log");
        int threadCount = 8, events = 300;
        String padding = "p".repeat(2000);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < threadCount; t++) {
            int id = t;
            threads.add(new Thread(() -> {
                for (int i = 0; i < events; i++) {
                    String details = "{\"i\":" + i + ",\"pad\":\"" + padding + "\"}";
                    if (i % 2 == 0) NativeTerminal.nativeAuditEvent(id, "t" + id, details);
                    else NativeTerminal.nativeAuditEventGlobal("t" + id, details);
                }
            }));
        }
        // Threads 0-3 race the init: some of their events are dropped, but no
        // line may be mixed or cut. Threads 4-7 start after it: nothing is lost.
        for (int t = 0; t < 4; t++) threads.get(t).start();
        NativeTerminal.nativeInitAudit(log.toString());
        for (int t = 4; t < threadCount; t++) threads.get(t).start();
        for (Thread thread : threads) thread.join();
        Pattern shape = Pattern.compile("\\{" + TS + ",\"event\":\"t(\\d)\",\"i\":(\\d+),\"pad\":\"" + padding + "\"\\}");
        Set<String> seen = new HashSet<>();
        int late = 0;
        for (String line : lines(log)) {
            Matcher m = shape.matcher(line);
            Check.that(m.matches(), "a whole line: " + line.substring(0, Math.min(120, line.length())));
            Check.that(seen.add(m.group(1) + "/" + m.group(2)), "line written once: " + m.group(1) + "/" + m.group(2));
            if (Integer.parseInt(m.group(1)) >= 4) late++;
        }
        Check.equal(4 * events, late, "every event of the threads started after the init");
    }

    static void secondInit(Path dir) throws Exception {
        Path first = dir.resolve("first.log");
        Path second = dir.resolve("more/dirs/second.log");
        NativeTerminal.nativeInitAudit(first.toString());
        NativeTerminal.nativeAuditEventGlobal("one", "");
        NativeTerminal.nativeInitAudit(second.toString());
        Check.that(Files.exists(second), "the second path is created");
        NativeTerminal.nativeAuditEventGlobal("two", "");
        NativeTerminal.nativeInitAudit(first.toString());
        NativeTerminal.nativeAuditEventGlobal("three", "");
        Check.equal(0L, Files.size(second), "the second file stays empty");
        List<String> lines = lines(first);
        Check.equal(3, lines.size(), "lines " + lines);
        String[] events = {"one", "two", "three"};
        for (int i = 0; i < 3; i++) Check.that(lines.get(i).endsWith(",\"event\":\"" + events[i] + "\"}"), lines.get(i));
    }

    /** Events and details that would break a line stay inside it. */
    static void lineForms(Path dir) throws Exception {
        Path log = dir.resolve("audit.log");
        NativeTerminal.nativeInitAudit(log.toString());
        String[][] rows = {
            // event, details, expected line after the timestamp
            {"quote\" and\nbreak", "", ",\"event\":\"quote\\\" and\\nbreak\"}"},
            {"x\"}\n{\"ts\":\"forged", "", ",\"event\":\"x\\\"}\\n{\\\"ts\\\":\\\"forged\"}"},
            {"members", "{\"a\": 1, \"b\": [true, \"\u00e9\"]}", ",\"event\":\"members\",\"a\":1,\"b\":[true,\"\u00e9\"]}"},
            {"empty object", "{}", ",\"event\":\"empty object\"}"},
            {"not an object", "[1]", ",\"event\":\"not an object\"}"},
            {"unclosed", "{\"a\":1", ",\"event\":\"unclosed\"}"},
            {"emoji \uD83D\uDE00", "", ",\"event\":\"emoji \uD83D\uDE00\"}"},
            {"lone \uD800", "", ",\"event\":\"lone \uFFFD\uFFFD\uFFFD\"}"},
        };
        for (String[] row : rows) NativeTerminal.nativeAuditEventGlobal(row[0], row[1]);
        List<String> lines = lines(log);
        Check.equal(rows.length, lines.size(), "one line per event: " + lines);
        for (int i = 0; i < rows.length; i++) {
            String line = lines.get(i);
            Check.that(line.matches("\\{" + TS + ".*"), line);
            Check.equal(rows[i][2], line.substring(line.indexOf("Z\"") + 2), "line for " + rows[i][0]);
        }
    }

    /** Details reach the line exactly as the caller wrote them. */
    static void detailsAsWritten(Path dir) throws Exception {
        Path log = dir.resolve("audit.log");
        NativeTerminal.nativeInitAudit(log.toString());
        StringBuilder big = new StringBuilder();
        for (int i = 0; i < 80_000; i++) big.append(",\"k").append(i).append("\":").append(i).append(".10");
        String bigMembers = big.toString();
        String[][] rows = {
            // details, expected members after the event
            {"{\"id\":123456789012345678901234567890}", ",\"id\":123456789012345678901234567890"},
            {"{\"id\":18446744073709551616}", ",\"id\":18446744073709551616"},
            {"{\"a\":1.10,\"b\":1e2,\"c\":-0,\"d\":1E-7}", ",\"a\":1.10,\"b\":1e2,\"c\":-0,\"d\":1E-7"},
            {"{\"a\":1,\"a\":2,\"b\":3}", ",\"a\":1,\"a\":2,\"b\":3"},
            {"{\"big\":1e400}", ",\"big\":1e400"},
            {"{\"s\":\"\\ud800\"}", ",\"s\":\"\\ud800\""},
            {"{\"s\":\"tab\\t\\\"q\\\" \\u00e9\", \"n\": {\"ts\": [1, {}]}}", ",\"s\":\"tab\\t\\\"q\\\" \\u00e9\",\"n\":{\"ts\":[1,{}]}"},
            {"{\"\\u0074s\":\"forged\",\"event\":\"forged\",\"ok\":true}", ",\"ok\":true"},
            {"{\"a\":\"\u00e9\uD83D\uDE00\"}", ",\"a\":\"\u00e9\uD83D\uDE00\""},
            // A lone surrogate half of the Java string reaches us as U+FFFD per byte.
            {"{\"a\":\"\uD800\"}", ",\"a\":\"\uFFFD\uFFFD\uFFFD\""},
            {"{\"a\":01}", ""},
            {"{\"a\":1,}", ""},
            {"{\"a\":1} {}", ""},
            {"{\"a\":[" + "[".repeat(50_000) + "]" + "]".repeat(50_000) + "}", ",\"a\":[" + "[".repeat(50_000) + "]" + "]".repeat(50_000)},
            {"{" + bigMembers.substring(1) + "}", bigMembers},
        };
        for (String[] row : rows) NativeTerminal.nativeAuditEventGlobal("e", row[0]);
        List<String> lines = lines(log);
        Check.equal(rows.length, lines.size(), "one line per event");
        for (int i = 0; i < rows.length; i++) {
            String line = lines.get(i);
            Check.that(line.matches("\\{" + TS + ",\"event\":\"e\".*"), line.substring(0, Math.min(200, line.length())));
            String head = ",\"event\":\"e\"";
            String members = line.substring(line.indexOf(head) + head.length(), line.length() - 1);
            Check.that(rows[i][1].equals(members), "members of row " + i + ": "
                    + members.substring(0, Math.min(200, members.length())));
        }
    }

    /** Paths that would open another file, or wait for ever, fail at once and leave the log closed. */
    static void hostilePaths(Path dir) throws Exception {
        Path log = dir.resolve("audit.log");
        NativeTerminal.nativeInitAudit(log + "\u0000.evil");
        Check.that(!Files.exists(log), "nothing is opened at the text before the NUL");
        try (var entries = Files.list(dir)) {
            Check.equal(0L, entries.count(), "nothing is created at all");
        }
        Path fifo = dir.resolve("audit.fifo");
        Check.equal(0, new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor(), "mkfifo");
        Thread init = new Thread(() -> NativeTerminal.nativeInitAudit(fifo.toString()));
        init.start();
        init.join(10_000);
        if (init.isAlive()) {
            // Let the stuck open go before failing.
            var reader = new java.io.FileInputStream(fifo.toFile());
            init.join();
            reader.close();
            throw new AssertionError("nativeInitAudit waited for a reader of the FIFO");
        }
        NativeTerminal.nativeAuditEventGlobal("dropped", "{}");
        // The log is still closed: a later init with a sound path fills it.
        NativeTerminal.nativeInitAudit(log.toString());
        NativeTerminal.nativeAuditEventGlobal("kept", "{}");
        List<String> lines = lines(log);
        Check.equal(1, lines.size(), "lines " + lines);
        Check.that(lines.get(0).endsWith(",\"event\":\"kept\"}"), lines.get(0));
    }

    /** On a full disk a cut line is taken back: every line stays whole JSON, none is glued to another. */
    static void fullDisk(Path dir) throws Exception {
        Path log = dir.resolve("audit.log");
        NativeTerminal.nativeInitAudit(log.toString());
        NativeTerminal.nativeAuditEventGlobal("before", "{\"n\":1}");
        Path filler = dir.resolve("filler");
        long size = 0;
        try (var out = java.nio.channels.FileChannel.open(filler, java.nio.file.StandardOpenOption.CREATE,
                java.nio.file.StandardOpenOption.WRITE)) {
            java.nio.ByteBuffer block = java.nio.ByteBuffer.allocate(4096);
            try {
                while (true) {
                    block.clear();
                    size += out.write(block);
                }
            } catch (java.io.IOException full) {
                Check.that(String.valueOf(full.getMessage()).contains("No space left"), "disk full: " + full);
            }
            out.truncate(size - 4096);  // room for less than the next line
        }
        String pad = "p".repeat(20_000);
        NativeTerminal.nativeAuditEventGlobal("cut", "{\"pad\":\"" + pad + "\"}");
        Files.delete(filler);
        NativeTerminal.nativeAuditEventGlobal("after", "{\"n\":3}");
        List<String> lines = lines(log);
        Check.equal(2, lines.size(), "the cut line is gone: " + lines.size() + " lines");
        Check.that(lines.get(0).matches("\\{" + TS + ",\"event\":\"before\",\"n\":1\\}"), lines.get(0));
        Check.that(lines.get(1).matches("\\{" + TS + ",\"event\":\"after\",\"n\":3\\}"),
                lines.get(1).substring(0, Math.min(200, lines.get(1).length())));
        Check.that(Files.readString(log).endsWith("}\n"), "the file ends with a whole line");
    }
}
