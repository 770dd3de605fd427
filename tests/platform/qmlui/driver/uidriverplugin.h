#pragma once

#include <QGenericPlugin>

// Loaded by any Qt program that names it in QT_QPA_GENERIC_PLUGINS ("velmorauidriver:<socket
// path>", with the plug-in's folder on QT_PLUGIN_PATH): opens the test driver's socket in the
// program, so that a test drives the program as built, through its windows' items.
class UiDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "velmorauidriver.json")
public:
    using QGenericPlugin::QGenericPlugin;
    QObject* create(const QString& key, const QString& socketPath) override;
};
