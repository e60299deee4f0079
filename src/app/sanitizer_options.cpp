// Defaults of the AddressSanitizer runtime for sanitizer builds of the
// executable; ASAN_OPTIONS from the environment still override them.
//
// intercept_strstr=0: the runtime's strstr check measures the whole rest of
// the searched string on every call. libspeechd splits speech-dispatcher's
// voice list (espeak-ng with its variants: some 13,000 lines, 1 MB) with one
// strstr per line from the current line on, so under the check the speech
// engine's start takes minutes instead of well under a second and the client
// gives the engine up. Our own code calls no strstr; every other access stays
// checked.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSLY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSLY_ASAN 1
#endif

#ifdef TESSLY_ASAN
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_strstr=0";
}
#endif
