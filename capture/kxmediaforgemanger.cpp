#include "capture/kxmediaforgemanger.h"

KxMediaforgeManger::KxMediaforgeManger(QObject* parent)
    : QObject(parent)
{
}

KxMediaforgeManger::~KxMediaforgeManger() = default;

long KxMediaforgeManger::getVideoDeviceCount()
{
    return m_deviceNames.size();
}

QString KxMediaforgeManger::getVideoDeviceName(long index)
{
    return index < 0 || index >= m_deviceNames.size() ? QString() : m_deviceNames.at(int(index));
}
