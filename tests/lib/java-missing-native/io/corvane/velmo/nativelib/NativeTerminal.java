package io.corvane.velmo.nativelib;

import java.nio.ByteBuffer;

/** A class that lacks one native: registration must fail as a whole. */
public final class NativeTerminal {
    private NativeTerminal() {}

    /** Throws RuntimeException with the library's error text when the session cannot be made. */
    public static native long nativeCreate(int cols, int rows, float fontSize, String shell,
                                           String workingDirectory, String backendName);
    public static native void nativeDestroy(long handle);
    public static native void nativeSendText(long handle, String text);
    public static native void nativeSendKey(long handle, int glfwKey, int modifiers);
    /** Copies min(pixels, capacity) RGBA bytes into a direct buffer; false for a heap buffer. */
    public static native boolean nativeGetPixelData(long handle, ByteBuffer directBuffer);
    /** {pixel width, pixel height, cell width, cell height}. */
    public static native int[] nativeGetDimensions(long handle);
    public static native void nativeResize(long handle, int cols, int rows);
    public static native boolean nativePollPty(long handle);
    public static native boolean nativeIsAlive(long handle);
    public static native void nativeScroll(long handle, int delta);
    public static native void nativeInitAudit(String path);
    public static native void nativeAuditEvent(long handle, String event, String details);
}
