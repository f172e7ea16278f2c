/*
 * Translates built-in category names and finds their emoji. The compile-time rows are turned once,
 * on first use, into hashes keyed by the English name, and the lookups read from these. A
 * translation needs two steps: the language code gives a column number, and the English name gives
 * the list of names which that number indexes. Whatever is not found falls back to the text passed
 * in or to the general emoji, so callers get something to show without checking first.
 */
#include "utils/category_names.h"

#include <array>

#include <QHash>

namespace category_names {
namespace {

// Sizes both the code list and the names of each row, so the two stay parallel. To add a language,
// raise this number, append its code to columns and append a name at the same position in each
// row. Too many entries do not compile, but too few do: std::array fills the rest with null
// pointers, so a forgotten name goes unnoticed until it is looked up.
constexpr int languageCount = 23;
// Column order of the names below (five columns to a line there).
constexpr std::array<const char*, languageCount> columns{
    "de", "es", "fr", "ru", "it", "pt", "pl", "nl", "sv", "nb", "da", "fi", "ro", "el", "bg", "hr", "sk", "cs", "hu", "lv", "et", "sl", "lt"};

// One category as plain pointers to string literals, which lets the whole table be constexpr. The
// position in names is the only link to a language: for "Honey", names[0] is "Honig" because
// columns[0] is "de", and names[22] is "Medus" because columns[22] is "lt". Swapping two names
// within a row therefore shows a wrong language without any error.
struct Row {
    const char* english;
    const char* emoji;
    std::array<const char*, languageCount> names;
};

// UTF-8 texts; the emoji carry the presentation selector where the plain character is a text symbol.
constexpr Row rows[] = {
    {"Fruits & Vegetables", "\U0001F966",
     {"Obst & Gemüse", "Frutas y Verduras", "Fruits & Légumes", "Фрукты и Овощи", "Frutta e Verdura",
      "Frutas e Legumes", "Owoce i Warzywa", "Fruit & Groenten", "Frukt & Grönsaker", "Frukt & Grønnsaker",
      "Frugt & Grøntsager", "Hedelmät & Vihannekset", "Fructe & Legume", "Φρούτα & Λαχανικά", "Плодове & Зеленчуци",
      "Voće & Povrće", "Ovocie & Zelenina", "Ovoce & Zelenina", "Gyümölcsök & Zöldségek", "Augļi & Dārzeņi",
      "Puu- ja Köögiviljad", "Sadje & Zelenjava", "Vaisiai & Daržovės"}},
    {"Dairy & Eggs", "\U0001F95B",
     {"Milch & Eier", "Lácteos y Huevos", "Laitages & Œufs", "Молочное и Яйца", "Latticini e Uova",
      "Laticínios e Ovos", "Nabiał i Jajka", "Zuivel & Eieren", "Mejeriprodukter & Ägg", "Meieriprodukter & Egg",
      "Mejeriprodukter & Æg", "Maitotuotteet & Munat", "Lactate & Ouă", "Γαλακτοκομικά & Αυγά", "Млечни продукти & Яйца",
      "Mliječni Proizvodi & Jaja", "Mliečne Výrobky & Vajcia", "Mléčné Výrobky & Vejce", "Tejtermékek & Tojás", "Piena Produkti & Olas",
      "Piimatooted & Munad", "Mlečni Izdelki & Jajca", "Pieno Produktai & Kiaušiniai"}},
    {"Meat & Sausages", "\U0001F969",
     {"Fleisch & Wurst", "Carne y Embutidos", "Viande & Charcuterie", "Мясо и Колбасы", "Carne e Salumi",
      "Carne e Enchidos", "Mięso i Wędliny", "Vlees & Worst", "Kött & Chark", "Kjøtt & Pølser",
      "Kød & Pølser", "Liha & Makkara", "Carne & Mezeluri", "Κρέας & Αλλαντικά", "Месо & Колбаси",
      "Meso & Kobasice", "Mäso & Udeniny", "Maso & Uzeniny", "Hús & Felvágottak", "Gaļa & Desas",
      "Liha & Vorstid", "Meso & Klobase", "Mėsa & Dešros"}},
    {"Bakery Products", "\U0001F35E",
     {"Backwaren", "Panadería", "Boulangerie", "Хлебобулочные", "Prodotti da Forno",
      "Padaria", "Pieczywo", "Bakkerij", "Bageriprodukter", "Bakervarer",
      "Bagværk", "Leipomotuotteet", "Produse de Panificație", "Αρτοποιήματα", "Хлебни изделия",
      "Pekarski Proizvodi", "Pekárenské Výrobky", "Pekárenské Výrobky", "Pékáruk", "Maizes Izstrādājumi",
      "Pagaritooted", "Pekovski Izdelki", "Kepiniai"}},
    {"Jams & Spreads", "\U0001FAD0",
     {"Marmeladen & Aufstriche", "Mermeladas y Untables", "Confitures & Tartinades", "Варенье и Пасты", "Marmellate e Creme",
      "Compotas e Pastas", "Dżemy i Pasty", "Jam & Smeersel", "Sylt & Pålägg", "Syltetøy & Pålegg",
      "Syltetøj & Pålæg", "Hillot & Levitteet", "Gemuri & Creme", "Μαρμελάδες & Αλοιφές", "Конфитюри & Намазки",
      "Džemovi & Namazi", "Džemy & Nátierky", "Džemy & Pomazánky", "Lekvárok & Krémek", "Ievārījumi & Uzklājumi",
      "Moosid & Määrded", "Marmelade & Namazi", "Uogienės & Tepėsiai"}},
    {"Honey", "\U0001F36F",
     {"Honig", "Miel", "Miel", "Мёд", "Miele",
      "Mel", "Miód", "Honing", "Honung", "Honning",
      "Honning", "Hunaja", "Miere", "Μέλι", "Мед",
      "Med", "Med", "Med", "Méz", "Medus",
      "Mesi", "Med", "Medus"}},
    {"Cereal Products", "\U0001F33E",
     {"Getreideprodukte", "Productos de Cereales", "Produits Céréaliers", "Зерновые", "Prodotti Cerealicoli",
      "Produtos de Cereais", "Produkty Zbożowe", "Graanproducten", "Spannmålsprodukter", "Kornprodukter",
      "Kornprodukter", "Viljatuotteet", "Produse Cerealiere", "Δημητριακά", "Зърнени продукти",
      "Žitarice", "Obilné Výrobky", "Obilné Výrobky", "Gabonatermékek", "Graudu Produkti",
      "Teraviljatooted", "Žitni Izdelki", "Grūdų Produktai"}},
    {"Beverages", "\U0001F964",
     {"Getränke", "Bebidas", "Boissons", "Напитки", "Bevande",
      "Bebidas", "Napoje", "Dranken", "Drycker", "Drikke",
      "Drikkevarer", "Juomat", "Băuturi", "Ποτά", "Напитки",
      "Pića", "Nápoje", "Nápoje", "Italok", "Dzērieni",
      "Joogid", "Pijače", "Gėrimai"}},
    {"Spices & Oils", "\U0001FAD9",
     {"Gewürze & Öle", "Especias y Aceites", "Épices & Huiles", "Специи и Масла", "Spezie e Oli",
      "Especiarias e Óleos", "Przyprawy i Oleje", "Kruiden & Oliën", "Kryddor & Oljor", "Krydder & Oljer",
      "Krydderier & Olier", "Mausteet & Öljyt", "Condimente & Uleiuri", "Μπαχαρικά & Λάδια", "Подправки & Масла",
      "Začini & Ulja", "Koreniny & Oleje", "Koření & Oleje", "Fűszerek & Olajok", "Garšvielas & Eļļas",
      "Vürtsid & Õlid", "Začimbe & Olja", "Prieskoniai & Aliejai"}},
    {"Fish & Seafood", "\U0001F41F",
     {"Fisch & Meeresfrüchte", "Pescado y Mariscos", "Poisson & Fruits de Mer", "Рыба и Морепродукты", "Pesce e Frutti di Mare",
      "Peixe e Frutos do Mar", "Ryby i Owoce Morza", "Vis & Zeevruchten", "Fisk & Skaldjur", "Fisk & Sjømat",
      "Fisk & Skaldyr", "Kala & Äyriäiset", "Pește & Fructe de Mare", "Ψάρια & Θαλασσινά", "Риба & Морски дарове",
      "Riba & Plodovi Mora", "Ryby & Morské Plody", "Ryby & Mořské Plody", "Hal & Tenger Gyümölcsei", "Zivis & Jūras Veltes",
      "Kala & Mereannid", "Ribe & Morski Sadeži", "Žuvis & Jūros Gėrybės"}},
    {"Cheese", "\U0001F9C0",
     {"Käse", "Queso", "Fromage", "Сыр", "Formaggio",
      "Queijo", "Ser", "Kaas", "Ost", "Ost",
      "Ost", "Juusto", "Brânză", "Τυρί", "Сирене",
      "Sir", "Syr", "Sýr", "Sajt", "Siers",
      "Juust", "Sir", "Sūris"}},
    {"Snacks & Sweets", "\U0001F36B",
     {"Snacks & Süßigkeiten", "Snacks y Dulces", "Snacks & Sucreries", "Снеки и Сладости", "Snack e Dolci",
      "Snacks e Doces", "Przekąski i Słodycze", "Snacks & Snoep", "Snacks & Godis", "Snacks & Søtsaker",
      "Snacks & Slik", "Naposteltavat & Makeiset", "Snacksuri & Dulciuri", "Σνακ & Γλυκά", "Снакс & Сладости",
      "Grickalice & Slatkiši", "Snacky & Sladkosti", "Snacky & Sladkosti", "Snackek & Édességek", "Uzkodas & Saldumi",
      "Suupisted & Maiustused", "Prigrizki & Sladkarije", "Užkandžiai & Saldumynai"}},
    {"Ice Cream", "\U0001F366",
     {"Eis", "Helado", "Glace", "Мороженое", "Gelato",
      "Gelado", "Lody", "IJs", "Glass", "Is",
      "Is", "Jäätelö", "Înghețată", "Παγωτό", "Сладолед",
      "Sladoled", "Zmrzlina", "Zmrzlina", "Fagylalt", "Saldējums",
      "Jäätis", "Sladoled", "Ledai"}},
    {"Bakery Products (frozen)", "\U0001F950",
     {"Backwaren (gefroren)", "Panadería (congelada)", "Boulangerie (surgelée)", "Выпечка (заморозка)", "Panetteria (surgelata)",
      "Padaria (congelada)", "Pieczywo (mrożone)", "Bakkerij (bevroren)", "Bageri (fryst)", "Bakeri (frosset)",
      "Bageri (frosset)", "Leipomo (pakastettu)", "Panificație (congelată)", "Αρτοποιεία (κατεψ.)", "Хлебни (замразени)",
      "Pekara (zamrznuta)", "Pekáreň (mrazená)", "Pekárna (mražená)", "Pékség (fagyasztott)", "Maiznīca (saldēta)",
      "Pagaritooted (külmutatud)", "Pekovski Izdelki (zamrznjeni)", "Kepiniai (šaldyti)"}},
    {"Soups & Ready Meals", "\U0001F372",
     {"Suppen & Fertiggerichte", "Sopas y Platos Preparados", "Soupes & Plats Cuisinés", "Супы и Готовые блюда", "Zuppe e Piatti Pronti",
      "Sopas e Refeições", "Zupy i Dania Gotowe", "Soepen & Kant-en-klaar", "Soppor & Färdigrätter", "Supper & Ferdigretter",
      "Supper & Færdigretter", "Keitot & Valmisruoat", "Supe & Mâncăruri Gata", "Σούπες & Έτοιμα Γεύματα", "Супи & Готови ястия",
      "Juhe & Gotova Jela", "Polievky & Hotové Jedlá", "Polévky & Hotová Jídla", "Levesek & Készételek", "Zupas & Gatavās Ēdienreizes",
      "Supid & Valmistoidud", "Juhe & Pripravljene Jedi", "Sriubos & Paruošti Patiekalai"}},
    {"Salads & Delicacies", "\U0001F957",
     {"Salate & Delikatessen", "Ensaladas y Delicias", "Salades & Délices", "Салаты и Деликатесы", "Insalate e Prelibatezze",
      "Saladas e Delícias", "Sałatki i Delikatesy", "Salades & Delicatessen", "Sallader & Delikatesser", "Salater & Delikatesser",
      "Salater & Delikatesser", "Salaatit & Herkut", "Salate & Delicatese", "Σαλάτες & Λιχουδιές", "Салати & Деликатеси",
      "Salate & Delikatese", "Šaláty & Delikatesy", "Saláty & Delikatesy", "Saláták & Csemegék", "Salāti & Delikateses",
      "Salatid & Delikatessid", "Solate & Delikatese", "Salotos & Delikatesai"}},
    {"Plants & Herbs", "\U0001F33F",
     {"Pflanzen & Kräuter", "Plantas y Hierbas", "Plantes & Herbes", "Растения и Травы", "Piante e Erbe",
      "Plantas e Ervas", "Rośliny i Zioła", "Planten & Kruiden", "Växter & Örter", "Planter & Urter",
      "Planter & Urter", "Kasvit & Yrtit", "Plante & Ierburi", "Φυτά & Βότανα", "Растения & Билки",
      "Biljke & Začinsko Bilje", "Rastliny & Bylinky", "Rostliny & Bylinky", "Növények & Gyógynövények", "Augi & Garšaugi",
      "Taimed & Ürdid", "Rastline & Zelišča", "Augalai & Žolelės"}},
    {"Non-Food", "\U0001F4E6",
     {"Non-Food", "No Alimentario", "Non Alimentaire", "Непродовольственное", "Non Alimentare",
      "Não Alimentar", "Non-Food", "Non-Food", "Non-Food", "Non-Food",
      "Non-Food", "Non-Food", "Non-Alimentar", "Μη Τρόφιμα", "Нехранителни стоки",
      "Non-Food", "Non-Food", "Non-Food", "Non-Food", "Non-Food",
      "Mittetoidukaubad", "Neživilski Izdelki", "Ne Maisto Prekės"}},
    {"Canned & Preserved", "\U0001F96B",
     {"Konserven & Eingelegtes", "Conservas y Encurtidos", "Conserves & Marinades", "Консервы и Маринады", "Conserve e Sottaceti",
      "Conservas e Marinados", "Konserwy i Przetwory", "Conserven & Ingemaaktes", "Konserver & Inläggningar", "Hermetikk & Marinader",
      "Konserves & Marinader", "Säilykkeet & Marinoidut", "Conserve & Murături", "Κονσέρβες & Τουρσί", "Консерви & Маринати",
      "Konzerve & Kiseli Krastavci", "Konzervy & Nakladané", "Konzervy & Nakládané", "Konzervek & Savanyítottak", "Konservi & Marinēti",
      "Konservid & Marinaadid", "Konzerve & Vložnine", "Konservai & Marinatai"}},
    {"Pasta & Noodles", "\U0001F35D",
     {"Pasta & Nudeln", "Pasta y Fideos", "Pâtes & Nouilles", "Паста и Лапша", "Pasta e Noodles",
      "Massa e Noodles", "Makaron i Noodles", "Pasta & Noedels", "Pasta & Nudlar", "Pasta & Nudler",
      "Pasta & Nudler", "Pasta & Nuudelit", "Paste & Tăiței", "Ζυμαρικά & Νούντλς", "Паста & Нудли",
      "Tjestenina & Rezanci", "Cestoviny & Rezance", "Těstoviny & Nudle", "Tészta & Nudlik", "Makaroni & Nūdeles",
      "Pasta & Nuudlid", "Testenine & Rezanci", "Makaronai & Lakštiniai"}},
    {"Sauces & Dips", "\U0001F963",
     {"Saucen & Dips", "Salsas y Dips", "Sauces & Dips", "Соусы и Дипы", "Salse e Dip",
      "Molhos e Dips", "Sosy i Dipy", "Sauzen & Dips", "Såser & Dips", "Sauser & Dips",
      "Saucer & Dips", "Kastikkeet & Dipit", "Sosuri & Dips", "Σάλτσες & Dips", "Сосове & Дипове",
      "Umaci & Dips", "Omáčky & Dipy", "Omáčky & Dipy", "Szószok & Dippek", "Mērces & Dipi",
      "Kastmed & Dipid", "Omake & Pomake", "Padažai & Užpilai"}},
    {"Vegan & Vegetarian", "\U0001F331",
     {"Vegan & Vegetarisch", "Vegano y Vegetariano", "Vegan & Végétarien", "Веган и Вегетарианское", "Vegano e Vegetariano",
      "Vegano e Vegetariano", "Wegańskie i Wegetariańskie", "Veganistisch & Vegetarisch", "Veganskt & Vegetariskt", "Vegansk & Vegetarisk",
      "Vegansk & Vegetarisk", "Vegaani & Kasvissyöjä", "Vegan & Vegetarian", "Vegan & Χορτοφάγο", "Вегански & Вегетариански",
      "Veganski & Vegetarijanski", "Vegánske & Vegetariánske", "Veganské & Vegetariánské", "Vegán & Vegetáriánus", "Vegānisks & Veģetārisks",
      "Vegan & Taimetoit", "Veganski & Vegetarijanski", "Veganiški & Vegetariški"}},
    {"Organic Products", "\u267B\uFE0F",
     {"Bio-Produkte", "Productos Orgánicos", "Produits Bio", "Органические продукты", "Prodotti Biologici",
      "Produtos Biológicos", "Produkty Ekologiczne", "Biologische Producten", "Ekologiska Produkter", "Økologiske Produkter",
      "Økologiske Produkter", "Luomutuotteet", "Produse Ecologice", "Βιολογικά Προϊόντα", "Биологични продукти",
      "Ekološki Proizvodi", "Ekologické Výrobky", "Ekologické Výrobky", "Bio Termékek", "Bioloģiski Produkti",
      "Mahetooted", "Ekološki Izdelki", "Ekologiški Produktai"}},
    {"Regional Specialties", "\U0001F5FA\uFE0F",
     {"Regionale Spezialitäten", "Especialidades Regionales", "Spécialités Régionales", "Региональные специалитеты", "Specialità Regionali",
      "Especialidades Regionais", "Regionalne Specjały", "Regionale Specialiteiten", "Regionala Specialiteter", "Regionale Spesialiteter",
      "Regionale Specialiteter", "Alueelliset Erikoisuudet", "Specialități Regionale", "Τοπικές Ειδικότητες", "Регионални специалитети",
      "Regionalne Specialitete", "Regionálne Špeciality", "Regionální Speciality", "Regionális Specialitások", "Reģionālās Specialitātes",
      "Piirkondlikud Eritooted", "Regionalne Specialitete", "Regioniniai Gaminiai"}},
    {"Gift Items", "\U0001F381",
     {"Geschenkartikel", "Artículos de Regalo", "Articles Cadeaux", "Подарочные товары", "Articoli Regalo",
      "Artigos de Presente", "Artykuły Prezentowe", "Cadeauartikelen", "Presentartiklar", "Gaveartikler",
      "Gaveartikler", "Lahjatuotteet", "Articole Cadou", "Δώρα", "Подаръчни артикули",
      "Pokloni", "Darčekové Predmety", "Dárkové Zboží", "Ajándéktárgyak", "Dāvanu Preces",
      "Kingitused", "Darila", "Dovanos"}},
};

// The table in the form the lookups need. The English name is the key of emoji and names, while
// columnOf maps a language code to the index used in each list of names. The English names are
// also kept in a list of their own, because a QHash does not keep the order in which entries were
// inserted.
struct Tables {
    QHash<QString, QString> emoji;
    QHash<QString, int> columnOf;
    QHash<QString, QStringList> names;   // by English name, one entry per column
    QStringList english;
};

// Builds the tables on the first call and hands out the same object from then on. A function-local
// static is initialised exactly once, even when several threads arrive together, and does not
// depend on the order in which other files set up their globals. The result is const, so
// references and iterators into it stay valid until the static is destroyed at program exit.
const Tables& tables() {
    static const Tables t = [] {
        Tables built;
        // Turns the code list around, from position to code into code to position: "de" gives 0,
        // "fr" gives 2 and "lt" gives 22.
        for (int c = 0; c < languageCount; ++c)
            built.columnOf.insert(QString::fromLatin1(columns[size_t(c)]), c);
        // The order of the rows becomes the order of englishNames(), so moving a row moves the
        // category there too. English names must be unique: a second row with the same name would
        // replace the emoji and translations of the first in the hashes, yet appear twice in the
        // list.
        for (const Row& row : rows) {
            // The literals hold UTF-8, so fromUtf8 is required for the translations and emoji;
            // reading them as Latin-1 would garble letters such as "ü" and all Cyrillic and Greek
            // names. The language codes are plain ASCII, for which fromLatin1 is enough.
            const QString name = QString::fromUtf8(row.english);
            built.english.append(name);
            built.emoji.insert(name, QString::fromUtf8(row.emoji));
            QStringList translated;
            // Appending in array order makes the index in the list equal to the column number. The
            // list always gets languageCount entries, which is what keeps the later at() within
            // range. A null pointer from a short row becomes an empty string here, and
            // localizedName() would return that instead of the English name.
            for (const char* text : row.names)
                translated.append(QString::fromUtf8(text));
            built.names.insert(name, translated);
        }
        return built;
    }();
    return t;
}

}  // namespace

// Refers to the list inside the static tables, so nothing is copied unless the caller stores it by
// value.
const QStringList& englishNames() {
    return tables().english;
}

// Reads the codes from the array instead of from the keys of columnOf, since the hash would give
// them in no fixed order. "en" is not among them, so a caller offering a choice of languages has
// to add English itself.
QStringList languageColumns() {
    QStringList codes;
    for (const char* code : columns)
        codes.append(QString::fromLatin1(code));
    return codes;
}

// The key must match exactly, including case and blanks: "Cheese" finds its emoji, "cheese" gets
// the fallback. A translated name is not a key either, so the emoji has to be looked up before the
// name is translated.
QString emoji(const QString& englishName) {
    return tables().emoji.value(englishName, fallbackEmoji());
}

// The second code point is the variation selector that asks for the coloured emoji form. The first
// lies outside the basic plane and takes a surrogate pair, so the string has a size() of 3
// although it shows one symbol.
QString fallbackEmoji() {
    return QStringLiteral("\U0001F6CD\uFE0F");
}

// For "Cheese" and "fr" the column is 2 and the entry there is "Fromage". English works through
// the fallback: "en" has no column, so the name comes back as it is. Codes are compared whole, so
// one with a region such as "de-AT" finds no column and also gives the English name; callers pass
// the bare language code.
QString localizedName(const QString& englishName, const QString& languageCode) {
    const Tables& t = tables();
    // Looked up with constFind so that a missing code can be told from a found one. value() would
    // return 0 for an unknown language, and 0 is the German column.
    const auto column = t.columnOf.constFind(languageCode);
    const auto row = t.names.constFind(englishName);
    // Both iterators must be checked before either is read, as dereferencing an end iterator is
    // undefined.
    if (column == t.columnOf.constEnd() || row == t.names.constEnd())
        return englishName;
    return row->at(*column);
}

// With "de", "Jams & Spreads · Berlin" is split into two parts; the first becomes "Marmeladen &
// Aufstriche", the second is not in the table and stays, and the result is "Marmeladen &
// Aufstriche · Berlin". Position plays no role: any part that equals a category name is
// translated. Text without the separator is treated as a single part, so a bare category name
// works too.
QString localizedParts(const QString& text, const QString& languageCode) {
    // The blanks belong to the separator. Splitting at the dot alone would leave them on the
    // parts, and "Cheese " with a trailing blank would no longer match its key. A dot without
    // blanks around it does not split.
    static const QString separator = QStringLiteral(" \u00B7 ");
    QStringList parts = text.split(separator);
    // Replaces the parts in place through the reference. split() keeps empty parts by default, so
    // joining with the same separator restores everything that was not translated, and empty text
    // stays empty.
    for (QString& part : parts)
        part = localizedName(part, languageCode);
    return parts.join(separator);
}

}  // namespace category_names
