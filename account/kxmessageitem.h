#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One system message of the account, as the message list shows it and the table KxMessage keeps
// it. A plain value, copied freely.
struct KxMessageItem {
    QUuid guid;
    QString title;
    QString content;
    int type = 0; // the cloud's message type
    int appendId = 0; // the account whose action made the message
    QUuid appendGuid; // the resource the message is about
    QString picUrl; // never filled
    QString category; // the resource's category as decimal text; every stored message has one
    bool isFlag = false;
    bool filter = true; // whether it passes the message list's filter
    QDateTime updateTime; // the cloud's update time
};
