#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The QML interface's entry to cameras and microphones, published as "mediaforge". For now it
// lists no devices; the capture engine joins it later. GUI thread only.
class KxMediaforgeManger : public QObject {
    Q_OBJECT
public:
    explicit KxMediaforgeManger(QObject* parent = nullptr);
    ~KxMediaforgeManger() override;

    // Number of video capture devices.
    Q_INVOKABLE long getVideoDeviceCount();
    // The device's name, or "" when index < 0 or index >= count.
    Q_INVOKABLE QString getVideoDeviceName(long index);

private:
    QStringList m_deviceNames;
};
