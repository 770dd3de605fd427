#pragma once

#include <QQmlExtensionPlugin>

// The QML module "Slidecast" 1.0 with the item type "Slidecast".
class SlidecastPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char* uri) override;
};
