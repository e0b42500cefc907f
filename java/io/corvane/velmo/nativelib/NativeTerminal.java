package io.corvane.velmo.nativelib;

import java.nio.ByteBuffer;

/**
 * The 13 natives of libvelmo_minecraft.so, bound by its JNI_OnLoad.
 *
 * <p>A handle is the raw address of a native session: the library keeps no table of handles and
 * cannot tell a live one from any other number. Calls with one handle must not overlap one
 * another (serialise them, for instance on one thread); calls with different handles may run at
 * the same time. No call may use a handle once {@link #nativeDestroy} has been called with it,
 * nor overlap that call: doing so reads freed memory and can crash the JVM.
 */
public final class NativeTerminal {
    private NativeTerminal() {}

    /**
     * Throws RuntimeException with the library's error text when the session cannot be made, for
     * instance "Unknown backend: foo", "Invalid shell: contains a NUL character" or "Failed to
     * create session: out of memory".
     */
    public static native long nativeCreate(int cols, int rows, float fontSize, String shell,
                                           String workingDirectory, String backendName);
    /**
     * Ends the session and frees it; blocks until its shell or container is gone. The handle is
     * invalid from the moment this call starts: no other call with it may overlap or follow it,
     * and it must not be destroyed twice.
     */
    public static native void nativeDestroy(long handle);
    /** Sends the text's UTF-8 bytes; up to 64 MiB wait while the shell is behind. */
    public static native void nativeSendText(long handle, String text);
    public static native void nativeSendKey(long handle, int glfwKey, int modifiers);
    /**
     * Copies min(pixels, capacity) RGBA bytes into a direct buffer; false, with nothing written,
     * for a heap buffer or a read-only one.
     */
    public static native boolean nativeGetPixelData(long handle, ByteBuffer directBuffer);
    /** {pixel width, pixel height, cell width, cell height}. */
    public static native int[] nativeGetDimensions(long handle);
    /** A size that cannot be had (too large, or no memory for it) changes nothing. */
    public static native void nativeResize(long handle, int cols, int rows);
    public static native boolean nativePollPty(long handle);
    public static native boolean nativeIsAlive(long handle);
    public static native void nativeScroll(long handle, int delta);
    /**
     * Opens the audit log once per process. A path that cannot be opened (a NUL character in it,
     * a FIFO without a reader, ...) leaves the log closed, and a later call may try again.
     */
    public static native void nativeInitAudit(String path);
    public static native void nativeAuditEvent(long handle, String event, String details);
    public static native void nativeAuditEventGlobal(String event, String details);
}
