#pragma once

#include <QQmlExtensionPlugin>

// The QML module "marlet" 1.0 with the item types "SystemHelper" and "VirtualKeyboard".
class MarletPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char* uri) override;
};
