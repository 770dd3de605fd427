#include "app/registeraccountlisttypes.h"

#include "app/kxgrouplist.h"
#include "app/kxmemberlist.h"
#include "app/kxorganizelist.h"

#include <QMetaType>

void registerAccountListTypes()
{
    qRegisterMetaType<KxGroupList*>("KxGroupList*");
    qRegisterMetaType<KxOrganizeList*>("KxOrganizeList*");
    qRegisterMetaType<KxMemberList*>("KxMemberList*");
    qRegisterMetaType<KxOrganizeUiItemPtr>("KxOrganizeUiItemPtr");
    qRegisterMetaType<KxMemberUiItemPtr>("KxMemberUiItemPtr");
}
