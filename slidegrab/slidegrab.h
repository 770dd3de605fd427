#pragma once

// The slide export library: turns every slide of a presentation file into one JPEG picture.
//
// The user's file is never opened by the converter: each call copies it into a private temporary
// folder (keeping its suffix, which the converter's format detection needs), converts the copy to
// PDF with a LibreOffice that runs headless, and renders every page at 96 dpi, on a few threads,
// into the pictures folder as "幻灯片1.JPG", "幻灯片2.JPG", ... in slide order (a 16:9 slide of
// 10 in gives 960x540). Hidden slides are exported like the others, so picture n is slide n. The temporary
// folder, with the copy and whatever the converter left, is removed on every outcome, also after a converter
// crash or time-out; one that a killed caller left is removed by the next call. The office runs under a UTF-8
// locale (C.UTF-8 unless the caller's locale is a UTF-8 one installed on the machine), the only one in which
// the office takes paths beyond ASCII.
//
// The office is kept running: the first call starts one (LibreOffice's soffice.bin itself, with no
// launcher or shell between), and later calls hand their decks to it through its own request pipe, so
// that a later deck costs its conversion and not the office's start. It ends after "officeIdleMs"
// without a conversion, when a call needs another office (another converter, cache folder or
// environment), and with the program: on a normal exit, and also when the program is killed (kill -9
// included), since the kernel kills it when the library's thread that started it ends. A call that
// finds the kept office busy with another call's deck does not wait for it: it converts with an office
// of its own that ends with the call, and so ends with the thread that called. No office outlives the
// program.
//
// The office runs on a LibreOffice profile of the library's own, never the user's: one kept warm
// between calls in the application's cache folder ("slidegrab/office-profile", mode 0700), used by one
// office at a time through a lock that holds across processes (the kept office holds it while it
// runs); a call that finds it in use converts on a fresh profile in its temporary folder instead of
// waiting. The profile's macro settings are set so that no macro runs before any office starts on it,
// and checked before every conversion: a kept office whose profile no longer says so, or whose profile
// was removed, is ended and started again. A kept profile whose office was killed in a conversion,
// crashed or failed is removed, so that the next call starts afresh.
//
// Settings, read at every call from the application's QSettings (group "slidegrab"):
//   "converter"     the converter program, a name looked up in PATH or a path (default "soffice").
//                   LibreOffice's soffice is kept running as above; any other program (a stand-in)
//                   runs once per call, on the kept profile when it is free, under a small guard
//                   that stops whatever it forks when the call ends or the caller dies;
//   "timeoutMs"     how long a call's conversion may take before the office is killed (default 180000);
//   "officeIdleMs"  how long the kept office waits for the next deck before it ends (default 300000,
//                   5 minutes); 0 keeps none: each call starts an office of its own and ends it.

#if defined(SLIDEGRAB_BUILDING)
#define SLIDEGRAB_EXPORT __attribute__((visibility("default")))
#else
#define SLIDEGRAB_EXPORT
#endif

// Results besides 0 (success) and -1 (the converter program cannot be started). The failures
// are HRESULT-like: negative 32-bit values with the severity bit set.
#define SLIDEGRAB_E_INVALIDARG ((int)0x80070057) // a path is null or empty
#define SLIDEGRAB_E_COPY ((int)0x80040201) // the presentation cannot be copied (missing, unreadable)
#define SLIDEGRAB_E_CONVERT                                                                                  \
    ((int)0x80040202) // the file is empty, or the converter failed, crashed or produced no PDF
#define SLIDEGRAB_E_TIMEOUT ((int)0x800705B4) // the converter ran past its time limit and was killed
#define SLIDEGRAB_E_RENDER ((int)0x80040203) // the PDF cannot be read or a page cannot be rendered
#define SLIDEGRAB_E_WRITE ((int)0x80040204) // the pictures folder or a picture cannot be written
#define SLIDEGRAB_E_TEMP ((int)0x80040205) // the private temporary folder cannot be created
#define SLIDEGRAB_E_NOSLIDE ((int)0x80040206) // the presentation has no slide: there is no picture to make
#define SLIDEGRAB_E_DISKFULL ((int)0x80070070) // the temporary folder's disk has no room for the conversion

#ifdef __cplusplus
extern "C" {
#endif

// Exports every slide of the presentation at pptPath as a JPEG picture into picturesDir.
//
// pptPath, picturesDir: zero-terminated UTF-8 local file paths; picturesDir is created when
// missing, and checked to take files before the converter starts. After a success the folder
// holds this conversion's pictures alone: pictures of an earlier conversion are overwritten, and
// those numbered beyond this deck's slides removed (other files stay).
// Returns 0 when every slide was written, -1 when the converter cannot be started, and one of the
// SLIDEGRAB_E_* values otherwise: SLIDEGRAB_E_NOSLIDE, without touching the folder, when the deck
// declares no slide; SLIDEGRAB_E_CONVERT at once for a deck whose presentation part unpacks to
// more than 16 MiB; SLIDEGRAB_E_DISKFULL when the temporary folder has no room for the copy, the
// PDF and the converter's files (32 MiB and twice the deck); SLIDEGRAB_E_WRITE when a picture
// does not reach the disk whole. Each picture is written whole or not at all (a new file that takes
// the picture's name by rename), and never through a symbolic link: a link at a picture's name is
// replaced by the picture, and what it points to is left alone. The pictures of a call are brought to
// the disk together, with one sync of the folder's file system once all are written. Pictures written
// before a failure stay in the folder, and one that could not be written keeps what an earlier
// conversion put there.
// Failures are reported to the logging category "velmora.slidegrab" as warnings.
//
// Runs on the caller's thread and blocks until the conversion ends: reading the deck and
// converting it share "timeoutMs" (SLIDEGRAB_E_TIMEOUT past it, also for a deck whose reads hang),
// plus a few seconds to stop a killed converter and the rendering of the pages, on helper threads
// that end before it returns. Calls on several threads or processes at once are independent: no two
// offices share a profile, and each call has its own temporary folder. The library keeps one thread of its
// own, which starts the kept office and ends it when idle; it ends at the program's exit. Needs no Qt
// application object, but a QCoreApplication supplies the settings' names.
SLIDEGRAB_EXPORT int SlideGrab(const char* pptPath, const char* picturesDir);

#ifdef __cplusplus
}
#endif
