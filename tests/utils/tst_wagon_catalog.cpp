/*
 * Checks how a wagon type id is reduced to its canonical form and turned into a label for display.
 * One table feeds the same input to normalizeWagonTypeId() and wagonLabelFromType(), a second
 * reads labels in other languages, and the last test walks the list of canonical ids. The current
 * locale is shared state, and the labels expected by table() are the English ones.
 */
#include <QTest>

#include "l10n/app_localizations.h"
#include "utils/wagon_catalog.h"

using OptText = std::optional<QString>;
// Test columns are stored through QMetaType, so the optional type is declared to it; this lets a
// row hold no value at all, distinct from an empty string.
Q_DECLARE_METATYPE(OptText)

class TstWagonCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<OptText>("input");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("label");
        // Blanks are trimmed and capitals lowered before the alias is looked up, so this input is
        // matched as grain_tipper and becomes grain.
        QTest::newRow("alias with blanks and capitals") << OptText(" Grain_Tipper  ") << "grain" << "Grain";
        QTest::newRow("canonical") << OptText("grain") << "grain" << "Grain";
        QTest::newRow("canonical capitals") << OptText("GRAIN") << "grain" << "Grain";
        QTest::newRow("panel van") << OptText("panel_van") << "dry_goods" << "Dry Goods";
        QTest::newRow("crane truck") << OptText("crane_truck") << "dry_goods" << "Dry Goods";
        QTest::newRow("milk tanker") << OptText("milk_tanker") << "liquid_food" << "Liquid Food";
        QTest::newRow("food tanker") << OptText("food_tanker") << "liquid_food" << "Liquid Food";
        QTest::newRow("oil label") << OptText("bitumen_tanker") << "oil" << "Oil / Bitumen";
        QTest::newRow("meat label") << OptText("poultry_transport") << "meat" << "Meat / Poultry";
        QTest::newRow("hazardous") << OptText("hazardous_waste") << "specialty" << "Specialty";
        QTest::newRow("no alias type") << OptText("Frozen") << "frozen" << "Frozen";
        QTest::newRow("unknown") << OptText("reefer_box") << "reefer_box" << "Reefer Box";
        QTest::newRow("unknown capitals") << OptText("REEFER_BOX") << "reefer_box" << "Reefer Box";
        // In an unknown id each underscore turns into one blank and none is merged or trimmed, so
        // two underscores give two blanks.
        QTest::newRow("double underscore") << OptText("iso__tank") << "iso__tank" << "Iso  Tank";
        QTest::newRow("edge underscores") << OptText("_tank_") << "_tank_" << " Tank ";
        QTest::newRow("none") << OptText() << "" << "";
        QTest::newRow("blanks") << OptText("   ") << "" << "";
        QTest::newRow("empty") << OptText("") << "" << "";
    }
    void table()
    {
        QFETCH(OptText, input);
        QFETCH(QString, normalized);
        QFETCH(QString, label);
        QCOMPARE(normalizeWagonTypeId(input), normalized);
        QCOMPARE(wagonLabelFromType(input), label);
    }

    // A known type reads in the language shown; an unknown one keeps its own words.
    void inTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("de, an alias") << "de" << "box_truck" << "Trockenware";
        QTest::newRow("ru") << "ru" << "refrigerated" << "Рефрижератор";
        QTest::newRow("el") << "el" << "grain" << "Σιτηρά";
        QTest::newRow("de, unknown") << "de" << "moon_buggy" << "Moon Buggy";
    }
    void inTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, type);
        AppLocalizations::setCurrentLocale(QLocale(language));
        // The label is kept and English restored before the comparison, because a failing QTEST
        // returns at once and would leave the language set for later tests.
        const QString shown = wagonLabelFromType(type);
        AppLocalizations::setCurrentLocale(QLocale(QLocale::English));
        QTEST(shown, "label");
    }

    void catalogue()
    {
        const QStringList ids = canonicalWagonTypeIds();
        // The size and both ends of the list are pinned, so adding a type or moving the first or
        // last one means changing these lines too.
        QCOMPARE(ids.size(), 13);
        QCOMPARE(ids.first(), QStringLiteral("grain"));
        QCOMPARE(ids.last(), QStringLiteral("dry_goods"));
        // A canonical id must normalize to itself; one that was also an alias of another type
        // would fail here.
        for (const QString& id : ids)
            QCOMPARE(normalizeWagonTypeId(id), id);
    }
};

QTEST_GUILESS_MAIN(TstWagonCatalog)
#include "tst_wagon_catalog.moc"
