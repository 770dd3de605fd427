#pragma once

#include "platform/downloader/fileinfo.h"
#include "platform/downloader/transfer.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QVector>

// Stand-in for the vendor's file-transfer library: uploads local files to the cloud's file store
// and downloads files by id into a cache folder. Everything runs on the GUI thread (the thread of
// Init); transfers report progress and their end by signals there.
namespace downloader {

// Sets the cache folder (created when missing) and the server address ("http://host:port").
// 0 on success; 1 when the cache folder is empty or cannot be created; 2 when the address is not
// an http(s) address with a host. A second Init replaces the first as Fini would. Every address,
// "http" too, is reached over HTTPS with the certificate and the host name verified: against the
// given certificates alone (config.xml's Certificate, the loopback emulator's own), or without
// any against the system's trusted certificates, as the web-API client does.
long Init(const QString& cacheFolder, const QString& serverAddress,
    const QList<QSslCertificate>& certificates = {});
// The application token (Base64 text) and the authorisation ("Basic " + Base64 of the sign-in
// token), sent with every later transfer. Never logged.
void SetAppToken(const QByteArray& appToken);
void SetAuthorization(const QByteArray& authorization);
// Ends every running transfer: each emits finished("failed") at once. Later transfers fail.
void Fini();

// The path of the cached file of that id (GUID text without braces), relative to the cache
// folder, or empty when it is not cached. The id is checked as a GUID before any path is built;
// a file that resolves outside the cache folder (a link) counts as not cached.
QString GetPath(const QString& fileId);

// A new, empty file description holding one reference. Always 0.
long CreateFileInfo(FileInfo** info);
// A new transfer of the given files holding one reference, one part per file in the given order.
// Always 0.
long CreateMultiTransfer(MultiTransfer** transfer, const QVector<SharedPointer<FileInfo>>& files);

} // namespace downloader
