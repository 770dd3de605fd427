#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// Looks into media files with the real ffprobe and ffmpeg programs.
namespace MediaProbe {

// ffprobe's -show_streams -show_format answer; an empty object when ffprobe failed.
QJsonObject probe(const QString& path);
QJsonArray streams(const QString& path);
// Presentation times of one stream's packets ("v" or "a"), in seconds, in file order.
QVector<double> packetTimes(const QString& path, const QString& stream);
// What `ffmpeg -v error -i path -f null -` prints; empty for a file that decodes cleanly.
QString decodeErrors(const QString& path);
// The audio decoded to mono float samples at 44100 Hz.
QVector<float> decodeAudio(const QString& path);
// The mean luma of each decoded picture's rows [firstRow, lastRow), one value per picture.
QVector<double> meanLuma(const QString& path, int width, int height, int firstRow, int lastRow);

} // namespace MediaProbe
