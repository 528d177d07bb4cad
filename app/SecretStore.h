#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The application passwords of WordPress sites in the desktop's keyring (the freedesktop secret
// service, through libsecret), under a schema of our own keyed by the site's address and the user.
// Without a secret service on the session bus (or without a session bus) Available() is false and
// every call quietly does nothing. The calls wait for the service: a locked keyring may ask the
// user to unlock it.
class SecretStore
{
public:
    // Looks for the secret service on the session bus once.
    SecretStore();

    bool Available() const { return available_; }
    // The password kept for user at site; nothing when none is kept or the keyring cannot tell.
    std::optional<QString> Lookup(const QString& site, const QString& user) const;
    // Keeps password for user at site in the default keyring, replacing an earlier one. True when kept.
    bool Store(const QString& site, const QString& user, const QString& password);
    // Forgets the password kept for user at site. True when one was removed.
    bool Clear(const QString& site, const QString& user);

    // The schema's name, as the keyring shows it beside the item.
    static constexpr char SchemaName[] = "jp.example.perunoa.WordPress";

private:
    bool available_ = false;
};

// The passwords the window has for the sites: those given while the program runs (in memory only)
// and, where the user asked for it, those in the keyring.
class PasswordKeeper
{
public:
    explicit PasswordKeeper(SecretStore& store) : store_(store) {}

    bool KeyringAvailable() const { return store_.Available(); }
    // The password given earlier in this run, otherwise the one in the keyring; empty when neither.
    QString PasswordFor(const QString& site, const QString& user) const;
    // Whether the keyring keeps a password for user at site.
    bool InKeyring(const QString& site, const QString& user) const;
    // Remembers password for this run; into the keyring when inKeyring, and out of it otherwise.
    // False when the keyring was asked to keep it and could not.
    bool Keep(const QString& site, const QString& user, const QString& password, bool inKeyring);

private:
    static QString Key(const QString& site, const QString& user);

    SecretStore& store_;
    QHash<QString, QString> remembered_;
};
