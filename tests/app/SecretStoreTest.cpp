// The keyring: a real secret service on a private session bus (tests/app/keyring-session starts
// one, unlocked), and no bus at all.
#include "SecretStore.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Site = u"https://blog.example.jp/"_s;

// The session bus's address hidden while it lives, so that a store made meanwhile finds no bus.
class NoSessionBus
{
public:
    // Both values are read here, before the body unsets the variables. XDG_RUNTIME_DIR has to go
    // too, because D-Bus clients fall back to the bus socket in that folder when no address is
    // set.
    NoSessionBus() : address_(qgetenv("DBUS_SESSION_BUS_ADDRESS")), runtime_(qgetenv("XDG_RUNTIME_DIR"))
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    // Runs on leaving the test function, also when a failed QVERIFY returns early, so the tests
    // that follow find the bus again.
    ~NoSessionBus()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
        qputenv("XDG_RUNTIME_DIR", runtime_);
    }

private:
    QByteArray address_;
    QByteArray runtime_;
};

} // namespace

class SecretStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storesLooksUpAndClears();
    void keepsEachSiteAndUserApart();
    void storesAgain_replacesThePassword();
    void keeper_inKeyring_outlivesTheRun();
    void keeper_notInKeyring_removesItAndKeepsItForTheRun();
    void noBus_isUnavailableAndQuiet();
    void noBus_keeperRemembersForTheRunOnly();

private:
    void ClearAll();
};

void SecretStoreTest::initTestCase()
{
    // A skip in initTestCase skips the whole class, the tests without a bus included. The tests
    // store and remove items, so they run only where the variable marks a keyring of their own.
    if (qEnvironmentVariableIsEmpty("PERUNOA_KEYRING_SESSION"))
        QSKIP("not on a private session bus with a keyring of its own (tests/app/keyring-session runs it)");
    QVERIFY2(SecretStore().Available(), "the keyring-session's secret service did not answer");
}

// Runs before each test function, so items left by a test that stopped halfway cannot reach the
// next one.
void SecretStoreTest::init()
{
    ClearAll();
}

void SecretStoreTest::ClearAll()
{
    SecretStore store;
    // Two sites with two users make the four pairs the tests use; a test with another site or user
    // has to add it here. Clear's result is ignored, since it is false when nothing was stored.
    for (const QString& site : {Site, u"https://other.example.jp/"_s})
        for (const QString& user : {u"yumi"_s, u"hanako"_s})
            store.Clear(site, user);
}

void SecretStoreTest::storesLooksUpAndClears()
{
    SecretStore store;
    QCOMPARE(store.Lookup(Site, u"yumi"_s), std::nullopt);
    QVERIFY(store.Store(Site, u"yumi"_s, u"abcd efgh ijkl 夏"_s));
    QCOMPARE(store.Lookup(Site, u"yumi"_s), std::optional<QString>(u"abcd efgh ijkl 夏"_s));
    // A second store object finds the password as well, so it is not merely remembered by the
    // first. The spaces and the non-ASCII character must come back unchanged.
    QCOMPARE(SecretStore().Lookup(Site, u"yumi"_s), std::optional<QString>(u"abcd efgh ijkl 夏"_s));
    QVERIFY(store.Clear(Site, u"yumi"_s));
    QCOMPARE(store.Lookup(Site, u"yumi"_s), std::nullopt);
    QVERIFY(!store.Clear(Site, u"yumi"_s)); // nothing left to remove
}

void SecretStoreTest::keepsEachSiteAndUserApart()
{
    SecretStore store;
    QVERIFY(store.Store(Site, u"yumi"_s, u"one"_s));
    QVERIFY(store.Store(Site, u"hanako"_s, u"two"_s));
    QVERIFY(store.Store(u"https://other.example.jp/"_s, u"yumi"_s, u"three"_s));
    QCOMPARE(store.Lookup(Site, u"yumi"_s), std::optional<QString>(u"one"_s));
    QCOMPARE(store.Lookup(Site, u"hanako"_s), std::optional<QString>(u"two"_s));
    QCOMPARE(store.Lookup(u"https://other.example.jp/"_s, u"yumi"_s), std::optional<QString>(u"three"_s));
    // Three of the four pairs are stored. Site and user each occur in some item, but not together,
    // so a lookup matching only one of them would fail here.
    QCOMPARE(store.Lookup(u"https://other.example.jp/"_s, u"hanako"_s), std::nullopt);
}

void SecretStoreTest::storesAgain_replacesThePassword()
{
    SecretStore store;
    QVERIFY(store.Store(Site, u"yumi"_s, u"old"_s));
    QVERIFY(store.Store(Site, u"yumi"_s, u"new"_s));
    QCOMPARE(store.Lookup(Site, u"yumi"_s), std::optional<QString>(u"new"_s));
    QVERIFY(store.Clear(Site, u"yumi"_s));
    QCOMPARE(store.Lookup(Site, u"yumi"_s), std::nullopt); // one item, not two
}

void SecretStoreTest::keeper_inKeyring_outlivesTheRun()
{
    SecretStore store;
    PasswordKeeper keeper(store);
    QVERIFY(keeper.KeyringAvailable());
    QVERIFY(keeper.Keep(Site, u"yumi"_s, u"secret"_s, true));
    QVERIFY(keeper.InKeyring(Site, u"yumi"_s));
    // A new store and a new keeper play the next run: they share nothing with the first pair but
    // the keyring.
    SecretStore nextRun;
    PasswordKeeper later(nextRun);
    QCOMPARE(later.PasswordFor(Site, u"yumi"_s), u"secret"_s);
    // The keeper answers an unknown user with an empty string, where the store's Lookup gives
    // nullopt.
    QCOMPARE(later.PasswordFor(Site, u"hanako"_s), QString());
}

void SecretStoreTest::keeper_notInKeyring_removesItAndKeepsItForTheRun()
{
    SecretStore store;
    QVERIFY(store.Store(Site, u"yumi"_s, u"saved before"_s));
    PasswordKeeper keeper(store);
    // With false the password stays in the keeper, and the item stored earlier must leave the
    // keyring, or the next run would bring back the outdated "saved before".
    QVERIFY(keeper.Keep(Site, u"yumi"_s, u"this run"_s, false));
    QVERIFY(!keeper.InKeyring(Site, u"yumi"_s));
    QCOMPARE(keeper.PasswordFor(Site, u"yumi"_s), u"this run"_s);
    SecretStore nextRun;
    QCOMPARE(PasswordKeeper(nextRun).PasswordFor(Site, u"yumi"_s), QString());
}

void SecretStoreTest::noBus_isUnavailableAndQuiet()
{
    // Declared before the store, so the variables are already gone when the store is made and come
    // back only after it is destroyed.
    const NoSessionBus hidden;
    SecretStore store;
    QVERIFY(!store.Available());
    QCOMPARE(store.Lookup(Site, u"yumi"_s), std::nullopt);
    QVERIFY(!store.Store(Site, u"yumi"_s, u"x"_s));
    QVERIFY(!store.Clear(Site, u"yumi"_s));
}

void SecretStoreTest::noBus_keeperRemembersForTheRunOnly()
{
    const NoSessionBus hidden;
    SecretStore store;
    PasswordKeeper keeper(store);
    QVERIFY(!keeper.KeyringAvailable());
    QVERIFY(keeper.Keep(Site, u"yumi"_s, u"memory"_s, false));
    // False reports that the keyring was asked for and not reached; the password is still
    // remembered, as the lookup for this user below shows.
    QVERIFY(!keeper.Keep(Site, u"hanako"_s, u"asked for the keyring"_s, true)); // could not keep it there
    QCOMPARE(keeper.PasswordFor(Site, u"yumi"_s), u"memory"_s);
    QCOMPARE(keeper.PasswordFor(Site, u"hanako"_s), u"asked for the keyring"_s);
    // A second keeper on the same store knows nothing: the memory belongs to the keeper, not to
    // the store.
    QCOMPARE(PasswordKeeper(store).PasswordFor(Site, u"yumi"_s), QString());
}

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "SecretStoreTest.moc"
