#include "capture/kxmediaduration.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <memory>

namespace {
// Closes an input context that avformat_open_input opened, with its file.
struct InputContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextCloser>;
} // namespace

double KxMediaDuration::seconds(const QString& path)
{
    // Only plain files: FFmpeg would also take a device or a network address for a "path".
    if (!QFileInfo(path).isFile())
        return -1;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1; // avformat_open_input frees what it allocated on failure
    const InputContextPtr context(opened);
    // An MP4's header gives the duration at once; other containers may need their streams read.
    if (context->duration == AV_NOPTS_VALUE && avformat_find_stream_info(context.get(), nullptr) < 0)
        return -1;
    if (context->duration == AV_NOPTS_VALUE || context->duration < 0)
        return -1;
    return double(context->duration) / AV_TIME_BASE;
}
