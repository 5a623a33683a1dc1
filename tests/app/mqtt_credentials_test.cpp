// Credentials against a real Mosquitto broker that takes only the user
// "station" with its password: the station program offers a user and a
// password only where its settings say they belong, and a password never
// crosses a connection without TLS unless the MQTT settings allow it.
#include "mqtt_broker.h"
#include "station_program.h"
#include "station_settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(MqttCredentials, GoOnlyWhereTheyBelongAndNeverInClearUnlessAllowed)
{
    MqttBroker::Options secured;
    secured.user = QStringLiteral("station");
    secured.password = QStringLiteral("right");
    MqttBroker broker(secured);
    ASSERT_TRUE(broker.start());
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(broker.port());
    const QString url_with_password = QStringLiteral("mqtt://station:right@127.0.0.1:%1/plant").arg(broker.port());

    enum class Outcome { Connected, RefusedByTheBroker, NotSent };
    struct Case {
        const char* name;
        MqttConfig file; // station.ini
        QStringList arguments;
        Outcome outcome;
        QString says; // in the station's event log
    };
    // The broker of station.ini is another one, with the credentials that
    // would open this one.
    MqttConfig elsewhere;
    elsewhere.enabled = true;
    elsewhere.host = QStringLiteral("192.0.2.1");
    elsewhere.user = QStringLiteral("station");
    elsewhere.password = QStringLiteral("right");
    elsewhere.allow_plain_password = true;
    elsewhere.station = QStringLiteral("kiln");
    MqttConfig strict = elsewhere;
    strict.allow_plain_password = false;
    MqttConfig here_strict = strict;
    here_strict.host = QStringLiteral("127.0.0.1");
    here_strict.port = broker.port();
    const Case cases[] = {
        { "--mqtt without credentials: none sent", elsewhere, { QStringLiteral("--mqtt"), url },
            Outcome::RefusedByTheBroker, QStringLiteral("拒绝连接") },
        { "--mqtt with a password, clear text not allowed", strict, { QStringLiteral("--mqtt"), url_with_password },
            Outcome::NotSent, QStringLiteral("允许明文密码") },
        { "station.ini with a password, clear text not allowed", here_strict, {}, Outcome::NotSent,
            QStringLiteral("允许明文密码") },
        { "--mqtt with a password, clear text allowed", elsewhere, { QStringLiteral("--mqtt"), url_with_password },
            Outcome::Connected, QStringLiteral("已连接 MQTT 服务器") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = broker.log();
        QTemporaryDir dir;
        ASSERT_TRUE(prepare_workdir(dir));
        StationSettings(dir.path()).set_mqtt(c.file);
        StationProgram station(dir.path(), c.arguments);
        ASSERT_TRUE(station.started());
        EXPECT_TRUE(station.wait_for_stderr({ QStringLiteral("启动，数据库"), c.says }, 30000))
            << station.stderr_text().toStdString();
        // What reached the broker in this run. The broker logs each client
        // it admits with its user ("u'station'"), each refusal as "not
        // authorised".
        const auto seen = [&] { return broker.log().mid(before.size()); };
        const auto broker_saw = [&](const QString& text) {
            QDeadlineTimer deadline(15000);
            while (!seen().contains(text) && !deadline.hasExpired())
                QThread::msleep(20);
            return seen().contains(text);
        };
        switch (c.outcome) {
        case Outcome::Connected: // and the station said "已连接"
            EXPECT_TRUE(broker_saw(QStringLiteral("u'station'"))) << seen().toStdString();
            break;
        case Outcome::RefusedByTheBroker:
            EXPECT_TRUE(broker_saw(QStringLiteral("not authorised"))) << seen().toStdString();
            EXPECT_FALSE(seen().contains(QStringLiteral("u'station'"))) << seen().toStdString();
            break;
        case Outcome::NotSent:
            break;
        }
        EXPECT_EQ(station.stop(20000), 0);
        // Refused before a publisher was made: in its whole run the station
        // tried no connection at all.
        if (c.outcome == Outcome::NotSent) {
            EXPECT_FALSE(seen().contains(QStringLiteral("ai_station-"))) << seen().toStdString();
        }
    }
}
