// The library's own messages to the person running the job. Each is German, as the library
// writes all its texts, and passes Translate right before use; a value (a path, a row number)
// follows the translated text after a blank. docs/messages.md lists them and says when each
// comes.
#ifndef CORVALIN_JOB_MESSAGES_H_
#define CORVALIN_JOB_MESSAGES_H_

#include <cstdint>

namespace corvalin::messages {

// The machine file set was not written (or not read at job start); the next message names
// the cause.
inline constexpr char kDiskError[] = "Fehler beim Diskhandling";
// + " " + path + ": " + the system's reason
inline constexpr char kFileNotWritten[] = "Datei nicht geschrieben:";
inline constexpr char kFileNotRead[] = "Datei nicht lesbar:";
// + " " + the used width: wider models do not fit the image files' rows.
inline constexpr char kModelTooWide[] = "Modell breiter als 982 Nadeln:";
// The stores could not grow: + " " + the knitting row.
inline constexpr char kNoMemory[] = "Zu wenig Speicher, Daten fehlen ab Strickzeile:";
// Cause after kDiskError when memory was refused during the job.
inline constexpr char kSetNoMemory[] = "Maschinendateien wegen Speichermangels nicht geschrieben";
// After a failed replacement: + " " + path of a file that holds its complete new content; an
// old content it had is kept beside it as path + ".OLD".
inline constexpr char kOldNotRestored[] = "Alte Datei nicht wiederhergestellt:";
// + " " + path + ": " + the system's reason; the set itself is complete.
inline constexpr char kLeftover[] = "Hilfsdatei nicht gel\xF6scht:";
// Cause after kDiskError: + " " + the output path, whose set another process kept locked for
// longer than the library waits.
inline constexpr char kSetLocked[] = "Maschinendateien werden von einem anderen Programm geschrieben:";
// + " " + folder + ": " + the system's reason: the set is in place, but a power loss may still
// bring the older one back.
inline constexpr char kFolderNotFlushed[] = "Ordner nicht auf die Platte geschrieben:";
// 16-bit limits of the job, each told once: + " " + the first knitting row concerned.
inline constexpr char kSimulationFull[] = "Simulation voll, nicht mehr dargestellt ab Strickzeile:";
inline constexpr char kRowsFull[] = "Zeilenzahl voll, nicht mehr aufgenommen ab Strickzeile:";
inline constexpr char kStrokesFull[] = "Fadenf\xFChrerangaben voll, nicht mehr aufgenommen ab Strickzeile:";
inline constexpr char kBarZoneTooHigh[] =
    "Fadenf\xFChrerbereich zu hoch f\xFCr die Anzeige ab Strickzeile:";

// The limits told once per job (bits of JobState::LimitsTold).
enum Limit : uint8_t {
  kLimitSimulation = 1,
  kLimitRows = 2,
  kLimitStrokes = 4,
  kLimitBarZone = 8,
};

}  // namespace corvalin::messages

#endif  // CORVALIN_JOB_MESSAGES_H_
