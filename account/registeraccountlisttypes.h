#pragma once

// Registers the pointer types of the organisation, group and member lists ("KxGroupList*",
// "KxOrganizeList*", "KxMemberList*") and the shared item pointers ("KxOrganizeUiItemPtr",
// "KxMemberUiItemPtr") with Qt's meta-type system, so that QML can use the account's list
// properties. Called once at start-up, before the QML engine exists.
void registerAccountListTypes();
