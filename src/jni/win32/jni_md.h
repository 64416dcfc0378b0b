/* The machine-dependent part of the JDK's jni.h for 64-bit Windows, where the JDK for this
 * system is not at hand: Windows' own export and calling conventions, jint a 32-bit long. */
#ifndef QUENVIRA_JNI_MD_WIN64_H
#define QUENVIRA_JNI_MD_WIN64_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
