#pragma once

#include <QtGlobal>

#include <zlib.h>

#include <memory>

// Deflates the content of small archive entries into memory, one entry after another, with one
// deflate state for all of them: making and freeing a state (some 300 KiB) for every entry
// would cost more than deflating a file of a few KiB. The entry is then handed to QuaZip raw,
// with the CRC and sizes known before its header is written. The settings are QuaZip's own
// (default level, window bits, memory level and strategy), so entries come out as they would
// from QuaZip. One entry at a time; not thread-safe.
class EntryDeflater {
public:
    // The largest content an entry may have here; larger files are deflated by QuaZip as they go.
    static constexpr qint64 kMaxContentBytes = 1024 * 1024;

    EntryDeflater();
    ~EntryDeflater();
    EntryDeflater(const EntryDeflater&) = delete;
    EntryDeflater& operator=(const EntryDeflater&) = delete;

    // Starts an entry. False when the deflate state cannot be made.
    bool start();
    // Adds content; false past kMaxContentBytes in all or when deflate fails.
    bool add(const char* data, qint64 size);
    // Ends the entry's deflate stream; false when deflate fails.
    bool finish();

    // After finish(): the deflated bytes, and the CRC-32 and size of the content.
    const char* data() const { return m_output.get(); }
    qint64 size() const { return qint64(m_stream.total_out); }
    quint32 crc() const { return m_crc; }
    qint64 contentSize() const { return qint64(m_stream.total_in); }
    // Whether deflate took the content for text (what the zip format's internal attribute tells).
    bool isText() const { return m_stream.data_type == Z_TEXT; }

private:
    bool deflateAll(int flush);

    z_stream m_stream {};
    bool m_streamReady = false;
    std::unique_ptr<char[]> m_output; // room for the deflated form of kMaxContentBytes
    qint64 m_outputBytes = 0;
    quint32 m_crc = 0;
};
