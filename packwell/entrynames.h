#pragma once

#include <QString>

// The rules an entry name must pass to be extracted, shared by the zip and the extraction, so
// that packwell writes no name that its own extraction refuses.
namespace EntryNames {

// Whether `name` holds a character below U+0020 or U+007F.
bool hasControlCharacter(const QString& name);

// Whether the extraction takes `name` ("/"-separated, as the extraction reads it): not absolute,
// no drive letter (an ASCII letter and ":" at its start), no ".." component, no NUL byte, no
// control character.
bool isExtractable(const QString& name);

// The name to write for a file whose entry name is `name`: `name` itself when the extraction
// takes it; otherwise the name as the extraction reads it ("\\" as "/") with each refused part
// changed: a control character, and the ":" of a drive letter, become "_", a ".." component
// becomes "__", and leading "/" go. The result always passes isExtractable.
QString extractable(const QString& name);

} // namespace EntryNames
