#pragma once

#include "platform/cirrolink/indicator.h"
#include "templates/kxtemplatestoremodel.h"

// The cloud item of a template store, made with the family's factory and filled in the order the
// cloud expects: guid, account, contents, level 3, name, the null organisation, version "1",
// state 1. The caller's reference goes when the pointer does, right after the call was made.
template <class ItemT>
velmora::SharedPointer<ItemT> makeTemplateCloudItem(
    long (*create)(ItemT**), const KxTemplateCloudFields& fields)
{
    velmora::SharedPointer<ItemT> item;
    create(item.out());
    item->setGuid(fields.guid);
    item->setAccountId(fields.accountId);
    item->setContents(fields.contents);
    item->setLevel(3);
    item->setName(fields.name);
    item->setOrganizeGuid(QUuid());
    item->setVersion(QStringLiteral("1"));
    item->setState(1);
    return item;
}

// The cloud calls of a template family whose update takes the item alone (activityindicator,
// evaluateindicator). The liveness flag is always passed empty.
template <class ItemT>
KxTemplateStoreTraits indicatorCloudCalls(long (*create)(ItemT**),
    void (*add)(
        QSharedPointer<bool>, velmora::SharedPointer<ItemT>, velmora::Callback<velmora::InvokeResultOfGuid>),
    void (*update)(
        QSharedPointer<bool>, velmora::SharedPointer<ItemT>, velmora::Callback<velmora::InvokeResultOfGuid>),
    void (*remove)(
        QSharedPointer<bool>, const QVector<QUuid>&, velmora::Callback<velmora::InvokeResultOfInt32>),
    void (*setDefault)(
        QSharedPointer<bool>, const int*, const QUuid*, velmora::Callback<velmora::InvokeResultOfBoolean>),
    void (*cancelDefault)(
        QSharedPointer<bool>, const int*, velmora::Callback<velmora::InvokeResultOfBoolean>))
{
    KxTemplateStoreTraits t;
    t.add = [create, add](
                const KxTemplateCloudFields& fields, velmora::Callback<velmora::InvokeResultOfGuid> done) {
        add(QSharedPointer<bool>(), makeTemplateCloudItem(create, fields), std::move(done));
    };
    if (update) {
        t.update = [create, update](const KxTemplateCloudFields& fields,
                       velmora::Callback<velmora::InvokeResultOfGuid> done) {
            update(QSharedPointer<bool>(), makeTemplateCloudItem(create, fields), std::move(done));
        };
    }
    t.remove = [remove](const QVector<QUuid>& ids, velmora::Callback<velmora::InvokeResultOfInt32> done) {
        remove(QSharedPointer<bool>(), ids, std::move(done));
    };
    t.setDefault = [setDefault](const int* accountId, const QUuid* id,
                       velmora::Callback<velmora::InvokeResultOfBoolean> done) {
        setDefault(QSharedPointer<bool>(), accountId, id, std::move(done));
    };
    t.cancelDefault
        = [cancelDefault](const int* accountId, velmora::Callback<velmora::InvokeResultOfBoolean> done) {
              cancelDefault(QSharedPointer<bool>(), accountId, std::move(done));
          };
    return t;
}
