/*
 * Keeps site passwords in the desktop keyring through libsecret and layers a memory of this run on
 * top. The SecretStore constructor probes the service once, and its result decides whether the
 * later calls reach the keyring or return at once. PasswordKeeper asks its own hash first and the
 * store second, so a password given in this run wins over the one in the keyring.
 */
#include "SecretStore.h"

// libsecret's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

const SecretSchema* Schema()
{
    // Static, because callers get a pointer to it. The attribute names must match the "site" and
    // "user" strings passed in the calls below, and the null name ends the list.
    static const SecretSchema schema = {
        SecretStore::SchemaName,
        SECRET_SCHEMA_NONE,
        {
            {"site", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Whether a session bus can be reached at all, without letting GLib start one of its own (it
// would try dbus-launch when only X11 is there).
bool SessionBusThere()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Falls back to the usual socket place: with XDG_RUNTIME_DIR at /run/user/1000 it looks for
    // /run/user/1000/bus.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(u"bus"_s));
}

void Forget(GError*& error)
{
    // The exchange leaves the caller's pointer null, so a second call does nothing.
    if (error != nullptr)
        g_error_free(std::exchange(error, nullptr));
}

} // namespace

SecretStore::SecretStore()
{
    if (!SessionBusThere())
        return;
    GError* error = nullptr;
    // Opening a session asks the service itself: a bus where nobody provides one answers at once.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // Settled here for the object's whole life: a service that appears later is not noticed.
    available_ = service != nullptr && error == nullptr;
    Forget(error);
    if (service != nullptr)
        g_object_unref(service);
}

std::optional<QString> SecretStore::Lookup(const QString& site, const QString& user) const
{
    if (!available_)
        return std::nullopt;
    GError* error = nullptr;
    const QByteArray siteBytes = site.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    gchar* password = secret_password_lookup_sync(Schema(), nullptr, &error, "site", siteBytes.constData(), "user",
                                                  userBytes.constData(), nullptr);
    // A failed lookup and a missing password both end as nullopt; the error's text is dropped.
    Forget(error);
    if (password == nullptr)
        return std::nullopt;
    QString found = QString::fromUtf8(password);
    // Memory from libsecret goes back through its own function, after the copy into found.
    secret_password_free(password);
    return found;
}

bool SecretStore::Store(const QString& site, const QString& user, const QString& password)
{
    if (!available_)
        return false;
    GError* error = nullptr;
    const QByteArray siteBytes = site.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    const QByteArray label = u"ペルノア: WordPress %1 (%2)"_s.arg(site, user).toUtf8();
    QByteArray secret = password.toUtf8();
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
                                   &error, "site", siteBytes.constData(), "user", userBytes.constData(), nullptr);
    // Overwrites the UTF-8 copy before its buffer is freed; the store call above must have
    // finished reading it.
    secret.fill('\0');
    Forget(error);
    return stored != FALSE;
}

bool SecretStore::Clear(const QString& site, const QString& user)
{
    if (!available_)
        return false;
    GError* error = nullptr;
    const QByteArray siteBytes = site.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    const gboolean cleared = secret_password_clear_sync(Schema(), nullptr, &error, "site", siteBytes.constData(),
                                                        "user", userBytes.constData(), nullptr);
    Forget(error);
    return cleared != FALSE;
}

QString PasswordKeeper::Key(const QString& site, const QString& user)
{
    // The line feed keeps pairs apart: "a" with "bc" and "ab" with "c" would otherwise both give
    // "abc".
    return site + u'\n' + user;
}

QString PasswordKeeper::PasswordFor(const QString& site, const QString& user) const
{
    if (const auto found = remembered_.constFind(Key(site, user)); found != remembered_.constEnd())
        return *found;
    return store_.Lookup(site, user).value_or(QString());
}

bool PasswordKeeper::InKeyring(const QString& site, const QString& user) const
{
    return store_.Lookup(site, user).has_value();
}

bool PasswordKeeper::Keep(const QString& site, const QString& user, const QString& password, bool inKeyring)
{
    // Remembered before the keyring is tried, so PasswordFor finds it even when this returns
    // false.
    remembered_.insert(Key(site, user), password);
    if (!store_.Available())
        return !inKeyring;
    if (inKeyring)
        return store_.Store(site, user, password);
    // The result is ignored, since Clear also returns false when there was nothing to remove.
    store_.Clear(site, user);
    return true;
}
