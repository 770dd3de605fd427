#pragma once

// QuaZip carries its own copy of minizip and calls it through the dynamic linker, by the names
// minizip itself has (zipOpen3, unzOpen2_64, ...). In a process that loaded the system's minizip
// before QuaZip (QtWebEngine brings one), those calls reach that other copy: it takes QuaZip's
// device for a file name, writes the archive into a file named by the device's bytes in the
// working folder, and QuaZip reports success. Nothing may be zipped or unzipped in such a
// process.
class MinizipBinding {
public:
    // True when every minizip function QuaZip calls resolves to QuaZip's own copy. Looked up once
    // per process (the binding does not change while it runs); safe from any thread.
    static bool quazipCallsItsOwn();
};
