#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// Looks into media files with the real ffprobe and ffmpeg programs. Each call starts one process,
// which takes the better part of a second of processor time (loading the programs' libraries
// costs far more than reading a clip of a few seconds), and a starved machine makes that many
// seconds: callers ask once per file and look at the answer twice, and a test that looks at many
// files uses the calls that answer several questions in one run.
namespace MediaProbe {

// ffprobe's -show_streams -show_format answer; an empty object when ffprobe failed.
QJsonObject probe(const QString& path);
// Presentation times of one stream's packets ("v" or "a"), in seconds, in file order.
QVector<double> packetTimes(const QString& path, const QString& stream);
// probe()'s answer with the packets as well ("packets": each packet's codec_type and pts_time),
// from one ffprobe run.
QJsonObject probeWithPackets(const QString& path);
// Presentation times, in seconds and file order, of the packets of one codec type ("video",
// "audio") in a probeWithPackets() answer.
QVector<double> packetTimes(const QJsonObject& probeWithPackets, const QString& codecType);
// What `ffmpeg -v error -i path -f null -` prints; empty for a file that decodes cleanly.
QString decodeErrors(const QString& path);
// The audio decoded to mono float samples at 44100 Hz.
QVector<float> decodeAudio(const QString& path);
// Where a steady tone falls silent: the start times (seconds) of the stretches between fromSeconds
// and tailSeconds before the end in which a 5 ms window holds less than a quarter of the tone's
// usual level (the median of all windows there). Empty also when the range holds no audio at all;
// toneLevel, when given, gets that median (RMS), so that a missing tone can be told apart.
QVector<double> toneGaps(
    const QVector<float>& samples, double fromSeconds, double tailSeconds, double* toneLevel = nullptr);
// The decoded pictures' luma planes, one after the other.
QByteArray decodeLuma(const QString& path);
// As decodeLuma, for a file with a video stream, in the one ffmpeg run that also decodes every
// other stream, as decodeErrors does: errors gets what that prints (empty for a file that decodes
// cleanly).
QByteArray decodeLuma(const QString& path, QString* errors);
// The mean of rows [firstRow, lastRow) of picture number index of decodeLuma's result.
double meanLuma(const QByteArray& luma, int width, int height, int index, int firstRow, int lastRow);

} // namespace MediaProbe
