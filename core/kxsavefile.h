#pragma once

#include "platform/savefile/savefile.h"

// The program's writers replace a file whole or not at all through this one class: every byte is
// checked on its way to the disk, and on a short write the new file is cancelled and the old one
// stays (platform/savefile, which the downloader and the emulator use too).
using KxSaveFile = savefile::SaveFile;
