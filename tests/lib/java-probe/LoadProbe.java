/** Loads the library in a fresh JVM and says on stdout how that went. */
public final class LoadProbe {
    public static void main(String[] args) throws Exception {
        try {
            System.load(args[0]);
        } catch (Throwable t) {
            System.out.println("load threw " + t.getClass().getName());
            return;
        }
        System.out.println("loaded");
        Class<?> terminal = Class.forName("io.corvane.velmo.nativelib.NativeTerminal");
        Object alive = terminal.getMethod("nativeIsAlive", long.class).invoke(null, 0L);
        System.out.println("nativeIsAlive(0) = " + alive);
    }
}
