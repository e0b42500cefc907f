// The library's one exported symbol.

#include "lib/load_hook.hpp"

#include <jni.h>

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) { return velmo::lib::load_hook(vm); }
