#pragma once

// Registers the QML types of "KXQMLEnums" 1.0 and the pointer metatypes that travel to QML, once,
// before the QML engine is made. Each class with registrations has a static registerTypes of its
// own; this calls them in a fixed order.
void registerQmlTypes();
