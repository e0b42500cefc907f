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
        Path dir = Check.tempDir("velmo-audit-");
        try {
            switch (args[1]) {
                case "before_and_after_init" -> beforeAndAfterInit(dir);
                case "threads" -> threads(dir);
                case "second_init" -> secondInit(dir);
                case "line_forms" -> lineForms(dir);
                default -> throw new IllegalArgumentException("unknown scenario " + args[1]);
            }
        } finally {
            Check.deleteTree(dir);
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
}
