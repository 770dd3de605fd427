/*
 * Registers each pointer type under the exact spelling by which Qt looks it up at run time;
 * renaming a type means changing its string too.
 */
#include "account/registeraccountlisttypes.h"

#include "account/kxgrouplist.h"
#include "account/kxmemberlist.h"
#include "account/kxorganizelist.h"

#include <QMetaType>

void registerAccountListTypes()
{
    qRegisterMetaType<KxGroupList*>("KxGroupList*");
    qRegisterMetaType<KxOrganizeList*>("KxOrganizeList*");
    qRegisterMetaType<KxMemberList*>("KxMemberList*");
    qRegisterMetaType<KxOrganizeUiItemPtr>("KxOrganizeUiItemPtr");
    qRegisterMetaType<KxMemberUiItemPtr>("KxMemberUiItemPtr");
}
