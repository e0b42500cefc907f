import java.io.File;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Loads the library in child JVMs with different class paths and checks the
 * load hook's one line on stderr: LoadHookTests LIBRARY SCENARIO PROBE_CP [NATIVE_CP].
 */
public final class LoadHookTests {
    static final String CLASS = "io/corvane/velmo/nativelib/NativeTerminal";

    public static void main(String[] args) throws Exception {
        String library = args[0], scenario = args[1], probe = args[2];
        String natives = args.length > 3 ? args[3] : null;
        String classPath = natives == null ? probe : probe + File.pathSeparator + natives;
        String java = System.getProperty("java.home") + "/bin/java";
        Process child = new ProcessBuilder(List.of(java, "-Xcheck:jni", "-cp", classPath, "LoadProbe", library)).start();
        child.getOutputStream().close();
        var out = child.getInputStream().readAllBytes();
        var err = child.getErrorStream().readAllBytes();
        Check.that(child.waitFor(60, TimeUnit.SECONDS), "child JVM ends");
        String stdout = new String(out, StandardCharsets.UTF_8);
        String stderr = new String(err, StandardCharsets.UTF_8);
        Check.equal(0, child.exitValue(), "child exit status; stderr: " + stderr);
        switch (scenario) {
            case "registers" -> {
                Check.equal("[Velmo] Registered 13 native methods for " + CLASS + "\n", stderr, "stderr");
                Check.equal("loaded\nnativeIsAlive(0) = false\n", stdout, "stdout");
            }
            case "class_absent" -> {
                Check.equal("[Velmo] Failed to find class " + CLASS + "\n", stderr, "stderr");
                // The lookup's exception stays pending and surfaces from System.load.
                Check.equal("load threw java.lang.NoClassDefFoundError\n", stdout, "stdout");
            }
            case "native_missing" -> {
                Check.equal("[Velmo] Failed to register native methods: Java exception was thrown\n", stderr, "stderr");
                Check.equal("load threw java.lang.NoSuchMethodError\n", stdout, "stdout");
            }
            default -> throw new IllegalArgumentException("unknown scenario " + scenario);
        }
        System.out.println("ok " + scenario);
    }
}
