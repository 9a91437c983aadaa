/*
 * Builds a reproducible set of demo rows for the purchasing database and passes them to a
 * RowWriter. First come the reference tables: suppliers, articles, voucher types, settings,
 * reports, customers and staff. Then come purchase orders with their lines, some followed by a
 * supplier invoice and a CORE credit note. A single Random seeded from the options runs through
 * both phases, so the data for a seed depends on the exact order of every draw: adding, removing
 * or reordering one changes every row after it. Amounts travel as hundredths and days as counts
 * from the Unix epoch, the same count parseIsoDate returns.
 */
#include "DemoGenerator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace oc::db {

namespace {

// splitmix64: tiny, fast and fully specified, so a seed means the same data on every machine and
// compiler (the standard distributions are not specified bit for bit).
class Random {
public:
    // The seed is mixed with a fixed constant before use, so the whole stream depends only on the
    // seed passed in.
    explicit Random(std::uint64_t seed) : m_state(seed ^ 0x6a09e667f3bcc909ULL) {}

    std::uint64_t next() {
        // Each call advances the state by a fixed step and scrambles a copy of it, so the nth
        // value depends only on the seed and n.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    std::int64_t below(std::int64_t n) {
        // Scales the top 32 bits of a draw by n and keeps the top 32 bits of the product, giving
        // 0..n-1 for 0 < n ≤ 2^32. For example, a top half of 2^31 with n = 50 gives 25.
        return static_cast<std::int64_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
    }
    // Both ends are included: between(5, 45) can return any of 41 values.
    std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
    // True for draws 0..p-1 out of 100, so percent(15) holds about 15 times in 100 and percent(0)
    // never does.
    bool percent(int p) { return below(100) < p; }
    // Draws a uniform index over the whole array, so every entry is equally likely.
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(below(static_cast<std::int64_t>(N)))];
    }

private:
    std::uint64_t m_state;
};

using Sv = std::string_view;

// Surnames of the suppliers, one per supplier code in order; the seventh carries a quote, which every
// formula and query on supplier names must survive.
constexpr std::array<Sv, 50> kSurnames = {
    "García",    "Fernández", "González", "Rodríguez", "López",    "Martínez", "O'Brien", "Pérez",
    "Gómez",     "Sánchez",   "Romero",   "Díaz",      "Álvarez",  "Torres",   "Ruiz",    "Ramírez",
    "Flores",    "Benítez",   "Acosta",   "Medina",    "Herrera",  "Suárez",   "Aguirre", "Giménez",
    "Gutiérrez", "Pereyra",   "Rojas",    "Molina",    "Castro",   "Ortiz",    "Silva",   "Núñez",
    "Luna",      "Juárez",    "Cabrera",  "Ríos",      "Ferreyra", "Godoy",    "Morales", "Domínguez",
    "Moreno",    "Peralta",   "Vega",     "Carrizo",   "Quiroga",  "Castillo", "Ledesma", "Muñoz",
    "Ojeda",     "Ibáñez"};
// An index into kSurnames. writeReferenceTables gives this supplier a fixed name and draws no kind
// or company form for it.
constexpr std::size_t kQuotedSupplier = 6; // P007

constexpr std::array<Sv, 10> kSupplierKinds = {
    "Distribuidora", "Repuestos", "Autopartes",  "Comercial",   "Lubricentro",
    "Neumáticos",    "Casa",      "Rodamientos", "Importadora", "Ferretería Industrial"};
constexpr std::array<Sv, 6> kCompanyForms = {"S.A.", "S.R.L.", "e Hijos", "Hnos.", "S.A.C.I.", ""};
constexpr std::array<Sv, 12> kStreets = {"Av. San Martín", "Belgrano",  "Mitre",   "Av. Rivadavia",
                                         "Sarmiento",      "Av. Colón", "Brown",   "Alsina",
                                         "Zapiola",        "Av. Alem",  "Estomba", "Las Heras"};
constexpr std::array<Sv, 12> kTowns = {"Bahía Blanca", "Punta Alta", "Tres Arroyos",  "Coronel Suárez",
                                       "Neuquén",      "Santa Rosa", "Viedma",        "Buenos Aires",
                                       "Córdoba",      "Rosario",    "Mar del Plata", "Tandil"};

// The price bounds are whole pesos. They are scaled by 100 when an article's price is drawn in
// hundredths.
struct ArticleKind {
    Sv name;
    Sv unit;
    std::int64_t minPesos;
    std::int64_t maxPesos;
};
constexpr std::array<ArticleKind, 25> kArticleKinds = {{
    {"Filtro de aceite", "UN", 3500, 18000},
    {"Filtro de aire", "UN", 4000, 25000},
    {"Filtro de combustible", "UN", 5000, 30000},
    {"Pastillas de freno", "JGO", 15000, 60000},
    {"Disco de freno", "UN", 20000, 90000},
    {"Correa de distribución", "UN", 12000, 55000},
    {"Bomba de agua", "UN", 30000, 120000},
    {"Amortiguador", "UN", 35000, 150000},
    {"Batería 12V", "UN", 80000, 250000},
    {"Alternador", "UN", 150000, 450000},
    {"Motor de arranque", "UN", 140000, 400000},
    {"Bujía", "UN", 2500, 12000},
    {"Aceite de motor 15W40", "LT", 4500, 9000},
    {"Líquido de frenos DOT4", "LT", 6000, 12000},
    {"Refrigerante", "LT", 3000, 7000},
    {"Rodamiento", "UN", 6000, 40000},
    {"Junta de tapa de cilindros", "UN", 15000, 70000},
    {"Embrague completo", "JGO", 180000, 500000},
    {"Manguera 3/4\" alta presión", "M", 3000, 9000},
    {"Lámpara H4", "UN", 2000, 8000},
    {"Escobilla limpiaparabrisas", "UN", 3000, 12000},
    {"Turbocompresor", "UN", 400000, 1200000},
    {"Inyector", "UN", 90000, 300000},
    {"Grasa multipropósito", "KG", 5000, 15000},
    {"Cable de acelerador", "UN", 4000, 15000},
}};
constexpr std::array<Sv, 10> kVehicles = {
    "motor 1.6",        "motor 2.0 diésel", "utilitario liviano", "camión mediano",
    "línea pesada",     "tractor",          "pick-up 4x4",        "sedán",
    "colectivo urbano", "maquinaria vial"};
constexpr std::array<Sv, 7> kRemarks = {"Entrega en depósito central",
                                        "Urgente: unidad detenida en taller",
                                        "Coordinar la entrega con el Sr. D'Angelo",
                                        "Retira el proveedor",
                                        "Entregar en Av. O'Higgins 1450",
                                        "Precio según lista vigente",
                                        "Enviar con remito y certificado de calidad"};

// Also the modulus that wraps a supplier's stretch of articles back to the start of the catalogue.
constexpr int kArticleCount = 300;
constexpr int kArticlesPerSupplier = 60; // each supplier sells a stretch of the catalogue
// Sizes the fixed line array of an order; the line count drawn in writeOrder never exceeds it.
constexpr int kMaxLines = 5;

// The description is built once and reused on the order line, the invoice line and the CORE note
// line.
struct Article {
    std::string code;
    std::string description;
    Sv unit;
    std::int64_t price; // hundredths
};

// Left-pads with zeros and never truncates: padded(7, 3) gives "007", while padded(12345, 4) stays
// "12345".
std::string padded(std::int64_t value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width - static_cast<int>(s.size())), '0');
    return s;
}

// A CUIT with a correct check digit (modulo 11 over the weights the tax office uses); a body whose
// digit would be 10 has no valid CUIT, so another body is drawn.
std::string makeCuit(Random& rng, Sv prefix) {
    // One weight for each of the ten digits: two of prefix followed by eight of body.
    static constexpr std::array<int, 10> weights = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    for (;;) {
        // The body range always has eight digits, so padding never adds zeros here.
        const std::string digits = std::string(prefix) + padded(rng.between(20000000, 79999999), 8);
        int sum = 0;
        for (std::size_t i = 0; i < weights.size(); ++i)
            sum += (digits[i] - '0') * weights[i];
        // Worked case: prefix "30" with body 20000000 gives sum 3·5 + 2·3 = 21. Since 21 % 11 =
        // 10, check = 1 and the result is "30-20000000-1". A sum divisible by 11 gives 0.
        int check = 11 - sum % 11;
        if (check == 11)
            check = 0;
        if (check == 10)
            continue;
        // Formatted as two digits, eight digits and the check digit, separated by hyphens.
        return digits.substr(0, 2) + '-' + digits.substr(2, 8) + '-' + std::to_string(check);
    }
}

// Each draw in its own statement: the order in which operands of + are evaluated is unspecified,
// and the data must not depend on the compiler.
std::string makePhone(Random& rng) {
    const std::int64_t exchange = rng.between(10, 99);
    const std::int64_t line = rng.below(10000);
    return "(0291) 4" + padded(exchange, 2) + '-' + padded(line, 4);
}

// Branch to four digits and number to eight: (2, 15) gives "0002-00000015".
std::string voucherNumber(std::int64_t branch, std::int64_t number) {
    return padded(branch, 4) + '-' + padded(number, 8);
}

// Days from the Unix epoch, negative before it. The order days, delivery days and the options'
// fromDay/toDay all use this count.
std::int64_t isoDay(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

// Writes the fixed and drawn reference rows in a set order and fills articles for VoucherWriter.
// Supplier codes P001..P050 and article codes A0001..A0300 made here are the ones the orders refer
// to.
void writeReferenceTables(Random& rng, RowWriter& out, std::vector<Article>& articles, DemoSummary& summary) {
    const auto S = Value::str;

    for (std::size_t i = 0; i < kSurnames.size(); ++i) {
        std::string name;
        // No draws are spent on a kind or form for this supplier, so the stream stays in step only
        // if this branch stays as it is.
        if (i == kQuotedSupplier) {
            name = "Distribuidora O'Brien S.A.";
        } else {
            name = std::string(rng.pick(kSupplierKinds)) + ' ' + std::string(kSurnames[i]);
            const Sv form = rng.pick(kCompanyForms);
            if (!form.empty())
                name += ' ' + std::string(form);
        }
        // The code follows the index, so index 0 becomes P001 and index 49 becomes P050.
        const std::string code = 'P' + padded(static_cast<std::int64_t>(i) + 1, 3);
        // About 80% of suppliers get the "30" prefix and the rest get "33"; the CUIT draws happen
        // before the street draw.
        const std::string cuit = makeCuit(rng, rng.percent(80) ? "30" : "33");
        const Sv street = rng.pick(kStreets);
        const std::string address = std::string(street) + ' ' + std::to_string(rng.between(10, 4999));
        const std::string phone = makePhone(rng);
        out.add(TableId::Proveedores, {S(code), S(name), S(cuit), S(address), S(rng.pick(kTowns)), S(phone)});
        ++summary.suppliers;
    }

    articles.reserve(kArticleCount);
    // Articles are written in code order; the vector index of A0001 is 0, which writeOrder relies
    // on.
    for (int i = 0; i < kArticleCount; ++i) {
        const ArticleKind& kind = rng.pick(kArticleKinds);
        Article a;
        a.code = 'A' + padded(i + 1, 4);
        const Sv vehicle = rng.pick(kVehicles);
        const std::int64_t reference = rng.between(10000, 99999);
        a.description =
            std::string(kind.name) + " p/ " + std::string(vehicle) + " (ref. " + padded(reference, 5) + ')';
        a.unit = kind.unit;
        // Price in hundredths within the kind's bounds: a kind of 3500..18000 pesos draws
        // 350000..1800000.
        a.price = rng.between(kind.minPesos * 100, kind.maxPesos * 100);
        out.add(TableId::Articulos, {S(a.code), S(a.description), S(a.unit), Value::hundredths(a.price)});
        articles.push_back(std::move(a));
        ++summary.articles;
    }

    static constexpr std::array<std::array<Sv, 3>, 7> voucherTypes = {{
        {"OC", "Orden de Compra", "Compras"},
        {"FC", "Factura de Compra", "Compras"},
        {"NC", "Nota de Crédito", "Compras"},
        {"ND", "Nota de Débito", "Compras"},
        {"RM", "Remito", "Compras"},
        {"FV", "Factura de Venta", "Ventas"},
        {"RC", "Recibo", "Tesorería"},
    }};
    for (const auto& t : voucherTypes)
        out.add(TableId::TiposComprobante, {S(t[0]), S(t[1]), S(t[2])});

    // The company header of every report, and the settings the program loads at start-up. The
    // street carries a quote on purpose; "Localidad" is stored without the trailing blank the
    // program's key has, since lookups trim the key.
    const std::string companyCuit = makeCuit(rng, "30");
    static constexpr std::array<std::array<Sv, 2>, 14> settings = {{
        {"NOMBRE", "Repuestos del Sur S.R.L."},
        {"Localidad", "Bahía Blanca"},
        {"Calle", "Av. O'Higgins"},
        {"NUMERO", "1450"},
        {"Cpostal", "8000"},
        {"Telefono", "(0291) 455-1234"},
        {"CFondo", "16777215"},
        {"CLetra", "0"},
        {"TituloClientes", "Clientes"},
        {"TituloProveedores", "Proveedores"},
        {"CantidadDecimales", "2"},
        {"UsaConsultaLike", "SI"},
        {"MostrarStockenConsultas", "NO"},
        {"ModuloOrdenDeTrabajo", "NO"},
    }};
    for (const auto& s : settings)
        out.add(TableId::Configuracion, {S(s[0]), S(s[1])});
    // The company CUIT is drawn after all suppliers and articles and is appended after the fixed
    // settings rows.
    out.add(TableId::Configuracion, {S("CUIT"), S(companyCuit)});

    // The report files shipped with the program. RP_OC_Det has an empty file name (the program
    // falls back to its own folder) and RP_OC_Cumplimiento_Detallado has no row at all.
    static constexpr std::array<std::array<Sv, 3>, 5> reports = {{
        {"RP_OC", "RP_OC", "Ordenes de Compra"},
        {"RP_OC_Det", "", "Ordenes de Compra (Detallado)"},
        {"RP_OC_DMR", "informes/RP_OC_DMR", "Reporte de DMR's"},
        {"RP_OC_FCCore", "RP_OC_FCCore", "Facturas CORE pendientes de Recibir Nota de Crédito."},
        {"RP_OC_Cumplimiento", "RP_OC_Cumplimiento", "Estado de Cumplimiento de OC"},
    }};
    for (const auto& r : reports)
        out.add(TableId::Reportes, {S(r[0]), S(r[1]), S(r[2])});

    static constexpr std::array<std::array<Sv, 3>, 6> customers = {{
        {"C0001", "Transportes del Valle S.A.", "Marta Giménez"},
        {"C0002", "Agropecuaria La Esperanza S.R.L.", "Jorge Paz"},
        {"C0003", "Municipalidad de Punta Alta", "Oficina de Compras"},
        {"C0004", "Expreso D'Amico Hnos.", "Luis D'Amico"},
        {"C0005", "Constructora Patagónica S.A.", "Ana Quiroga"},
        {"C0006", "Remises Centro", "Pablo Ibáñez"},
    }};
    for (const auto& c : customers)
        out.add(TableId::Clientes, {S(c[0]), S(c[1]), S(c[2])});

    static constexpr std::array<std::array<Sv, 4>, 5> contacts = {{
        {"Marta Giménez", "Av. Alem 455", "Bahía Blanca", "(0291) 452-8811"},
        {"Jorge Paz", "Ruta 33 km 12", "Tres Arroyos", "(02983) 43-1290"},
        {"Luis D'Amico", "Brown 1020", "Bahía Blanca", "(0291) 456-0034"},
        {"Ana Quiroga", "Sarmiento 77", "Neuquén", "(0299) 448-2210"},
        {"Pablo Ibáñez", "Zapiola 310", "Punta Alta", "(02932) 42-7765"},
    }};
    for (const auto& c : contacts)
        out.add(TableId::Contactos, {S(c[0]), S(c[1]), S(c[2]), S(c[3])});

    static constexpr std::array<std::array<Sv, 2>, 4> sellers = {{{"V01", "Carlos Benítez"},
                                                                  {"V02", "Laura Medina"},
                                                                  {"V03", "Diego Ferreyra"},
                                                                  {"V04", "Sofía Luna"}}};
    for (const auto& v : sellers)
        out.add(TableId::Vendedores, {S(v[0]), S(v[1])});

    static constexpr std::array<std::array<Sv, 2>, 4> technicians = {
        {{"T01", "Raúl Ojeda"}, {"T02", "Martín Cabrera"}, {"T03", "Hugo Ledesma"}, {"T04", "Néstor Ríos"}}};
    for (const auto& t : technicians)
        out.add(TableId::Tecnicos, {S(t[0]), S(t[1])});

    static constexpr std::array<std::array<Sv, 2>, 5> maintenance = {
        {{"M01", "Service de 10.000 km"},
         {"M02", "Cambio de aceite y filtros"},
         {"M03", "Alineación y balanceo"},
         {"M04", "Revisión de frenos"},
         {"M05", "Cambio de correa de distribución"}}};
    for (const auto& m : maintenance)
        out.add(TableId::Mantenimientos, {S(m[0]), S(m[1])});
}

// Quantities here are whole units; writeOrder and writeInvoice multiply them by 100 when writing
// hundredths.
struct Line {
    const Article* article;
    std::int64_t quantity; // whole units
    std::int64_t received;
    std::string dmr;
};

// Writes each order, and any invoice and credit note for it, sharing one set of counters. Voucher
// ids, line ids, DMR numbers and invoice and note numbers run on across all vouchers, while order
// numbers run separately for each branch.
class VoucherWriter {
public:
    VoucherWriter(Random& rng, RowWriter& out, const std::vector<Article>& articles,
                  const DemoOptions& options, DemoSummary& summary)
        : m_rng(rng), m_out(out), m_articles(articles), m_options(options), m_summary(summary) {}

    void writeOrders() {
        // Orders are spread evenly over the span: for span 10 and 4 orders, days fall at offsets
        // 0, 2, 5 and 7. With zero orders the loop writes nothing.
        const std::int64_t span = m_options.toDay - m_options.fromDay + 1;
        for (std::int64_t i = 0; i < m_options.orders; ++i)
            writeOrder(m_options.fromDay + i * span / m_options.orders);
    }

private:
    void writeOrder(std::int64_t day) {
        Random& r = m_rng;
        // Low codes buy more often (the smaller of two draws), so grouping by supplier shows big and
        // small groups.
        const std::int64_t supplierIndex = std::min(r.below(50), r.below(50));
        // supplierIndex lies in 0..49, so the code is always one of the suppliers written earlier.
        // Each index has chance ((50-k)² - (49-k)²)/2500, so P001 gets 99/2500 and P050 gets
        // 1/2500.
        const std::string supplier = 'P' + padded(supplierIndex + 1, 3);
        const std::int64_t branch = r.percent(15) ? 2 : 1;
        // Branch 1 uses slot 0 and branch 2 uses slot 1, so each branch numbers its orders from 1
        // on its own.
        const std::int64_t number = ++m_orderNumber[static_cast<std::size_t>(branch - 1)];
        const bool approved = r.percent(85);
        const bool warranty = r.percent(10);
        const std::int64_t delivery = day + r.between(5, 45);
        const Sv remark = r.percent(25) ? r.pick(kRemarks) : Sv();

        // 1 to 5 lines, fewer more often.
        const std::int64_t roll = r.below(100);
        // Out of 100 draws: 30 give one line, 28 two, 20 three, 14 four and 8 five.
        const int lineCount = roll < 30 ? 1 : roll < 58 ? 2 : roll < 78 ? 3 : roll < 92 ? 4 : 5;

        // Receipt state: unapproved orders receive nothing; approved ones are received in full,
        // in part or not yet. The data is seen from the span's last day: the longer ago the
        // promised date, the likelier the goods came, so late orders are a minority that grows
        // towards the end of the span and days late stay believable (a buyer chases a supplier
        // long before a year has passed).
        enum { None, Partial, Full } state = None;
        if (approved) {
            // Negative when the promised day is after the span's end; such orders fall into the
            // last, least-received branch.
            const std::int64_t overdue = m_options.toDay - delivery;
            const std::int64_t s = r.below(100);
            if (overdue > 90)
                state = s < 88 ? Full : s < 97 ? Partial : None;
            else if (overdue > 30)
                state = s < 70 ? Full : s < 90 ? Partial : None;
            else
                state = s < 35 ? Full : s < 65 ? Partial : None;
        }

        std::array<Line, kMaxLines> lines;
        std::int64_t total = 0;
        bool anyPartial = false;
        for (int k = 0; k < lineCount; ++k) {
            Line& line = lines[static_cast<std::size_t>(k)];
            // Supplier k buys articles from index 6k to 6k+59, wrapping past 299. Supplier 0 uses
            // 0..59, and supplier 49 uses 294..299 followed by 0..53. Neighbouring stretches
            // overlap.
            const std::int64_t a = (supplierIndex * 6 + r.below(kArticlesPerSupplier)) % kArticleCount;
            line.article = &m_articles[static_cast<std::size_t>(a)];
            // About 70% of lines order 1..6 units; the rest order 7..48.
            line.quantity = r.percent(70) ? r.between(1, 6) : r.between(7, 48);
            line.received = 0;
            line.dmr.clear();
            if (state == Full) {
                line.received = line.quantity;
            } else if (state == Partial) {
                // A draw of 2 leaves the line unreceived, and so does a draw of 1 on a one-unit
                // line, since it cannot be split.
                const std::int64_t pick = r.below(3);
                if (pick == 0)
                    line.received = line.quantity;
                else if (pick == 1 && line.quantity >= 2)
                    line.received = r.between(1, line.quantity - 1);
            }
            // Units times a price in hundredths, so the total is in hundredths: 3 units at 450000
            // add 1350000.
            total += line.quantity * line.article->price;
        }
        if (state == Partial) {
            // A partly received order has at least one partly received line when any line can be.
            for (int k = 0; k < lineCount; ++k)
                anyPartial |=
                    lines[static_cast<std::size_t>(k)].received > 0 &&
                    lines[static_cast<std::size_t>(k)].received < lines[static_cast<std::size_t>(k)].quantity;
            if (!anyPartial) {
                Line* biggest = &lines[0];
                for (int k = 1; k < lineCount; ++k)
                    if (lines[static_cast<std::size_t>(k)].quantity > biggest->quantity)
                        biggest = &lines[static_cast<std::size_t>(k)];
                // A one-unit largest line cannot be split, so an order whose lines all have one
                // unit can be Partial without any partly received line.
                if (biggest->quantity >= 2)
                    biggest->received = r.between(1, biggest->quantity - 1);
            }
        }
        // Defective goods are reported on a DMR form, so only received lines carry one.
        for (int k = 0; k < lineCount; ++k) {
            Line& line = lines[static_cast<std::size_t>(k)];
            if (line.received > 0 && r.percent(4)) {
                // DMR numbers run on across all orders: DMR-000001, DMR-000002 and so on.
                line.dmr = "DMR-" + padded(++m_dmrNumber, 6);
                ++m_summary.dmrLines;
            }
        }

        // Orders, invoices and notes draw ids from the same counter, so ids are unique across all
        // vouchers.
        const std::int64_t orderId = ++m_voucherId;
        writeHeader(orderId, "OC", branch, number, day, supplier, approved, warranty, false, 0, std::nullopt,
                    total, delivery, remark);
        std::int64_t receivedTotal = 0;
        for (int k = 0; k < lineCount; ++k) {
            const Line& line = lines[static_cast<std::size_t>(k)];
            writeLine(orderId, k + 1, *line.article, line.article->description, line.quantity * 100,
                      line.received * 100, line.article->price, line.quantity * line.article->price,
                      line.dmr);
            receivedTotal += line.received * line.article->price;
            if (line.received > 0 && line.received < line.quantity)
                ++m_summary.partiallyReceivedLines;
        }
        ++m_summary.orders;
        m_summary.orderLines += lineCount;
        m_summary.approvedOrders += approved ? 1 : 0;
        m_summary.warrantyOrders += warranty ? 1 : 0;

        // An invoice is written only when something was received, and then only about 45% of the
        // time.
        if (receivedTotal > 0 && r.percent(45))
            writeInvoice(day, supplier, branch, number, lines, lineCount, receivedTotal);
    }

    // The supplier's invoice for what was received. A CORE invoice charges a deposit on the parts
    // that are returned for remanufacture; the supplier refunds it with a credit note, and until
    // that note exists the invoice is pending.
    void writeInvoice(std::int64_t orderDay, const std::string& supplier, std::int64_t orderBranch,
                      std::int64_t orderNumber, const std::array<Line, kMaxLines>& lines, int lineCount,
                      std::int64_t total) {
        Random& r = m_rng;
        // Invoice day is 2..20 days after the order, clamped so that no voucher falls after the
        // span's last day.
        const std::int64_t day = std::min(orderDay + r.between(2, 20), m_options.toDay);
        const std::int64_t branch = r.between(1, 5);
        const bool core = r.percent(40);
        const std::int64_t corePercent = r.between(5, 20);
        // The deposit is rounded to the nearest hundredth: total 12345 at 7% gives (86415 + 50) /
        // 100 = 864.
        const std::int64_t coreAmount = core ? (total * corePercent + 50) / 100 : 0;
        const bool settled = core && r.percent(50);

        const std::int64_t invoiceId = ++m_voucherId;
        // The note's id is taken right after the invoice's, so the invoice header can name the
        // note before the note is written.
        const std::int64_t noteId = settled ? ++m_voucherId : 0;
        const std::string remark = "Factura de OC " + voucherNumber(orderBranch, orderNumber);
        // The invoice's delivery day is its own day. Its number comes from one counter shared by
        // all branches.
        writeHeader(invoiceId, "FC", branch, ++m_invoiceNumber, day, supplier, true, false, core, coreAmount,
                    settled ? std::optional<std::int64_t>(noteId) : std::nullopt, total, day, remark);
        const Line* first = nullptr;
        int renglon = 0;
        for (int k = 0; k < lineCount; ++k) {
            const Line& line = lines[static_cast<std::size_t>(k)];
            if (line.received == 0)
                continue;
            // receivedTotal was above zero, so at least one line was received and first is set
            // whenever a note is written.
            if (!first)
                first = &line;
            // Only the received units are invoiced, and they are also written as fully received.
            writeLine(invoiceId, ++renglon, *line.article, line.article->description, line.received * 100,
                      line.received * 100, line.article->price, line.received * line.article->price, {});
        }
        ++m_summary.invoices;
        m_summary.coreInvoices += core ? 1 : 0;
        m_summary.pendingCoreInvoices += core && !settled ? 1 : 0;
        if (!settled)
            return;

        const std::int64_t noteDay = std::min(day + r.between(5, 60), m_options.toDay);
        // m_invoiceNumber still holds this invoice's number, so the note names the invoice it
        // refunds.
        const std::string noteRemark =
            "Devolución de CORE de la factura " + voucherNumber(branch, m_invoiceNumber);
        writeHeader(noteId, "NC", branch, ++m_noteNumber, noteDay, supplier, true, false, false, 0,
                    std::nullopt, coreAmount, noteDay, noteRemark);
        const std::string description = "Devolución de CORE: " + first->article->description;
        // One unit (100 hundredths) with nothing received, priced at the deposit, so price and
        // amount both equal coreAmount.
        writeLine(noteId, 1, *first->article, description, 100, 0, coreAmount, coreAmount, {});
        ++m_summary.creditNotes;
    }

    void writeHeader(std::int64_t id, Sv type, std::int64_t branch, std::int64_t number, std::int64_t day,
                     const std::string& supplier, bool approved, bool warranty, bool core,
                     std::int64_t coreAmount, std::optional<std::int64_t> creditNote, std::int64_t total,
                     std::int64_t delivery, Sv remark) {
        // Writes the 14 header columns in this fixed order. A missing credit note is stored as
        // null, not zero.
        m_out.add(TableId::Comprobantes,
                  {Value::integer(id), Value::str(type), Value::integer(branch), Value::integer(number),
                   Value::date(day), Value::str(supplier), Value::integer(approved ? 1 : 0),
                   Value::integer(warranty ? 1 : 0), Value::integer(core ? 1 : 0),
                   Value::hundredths(coreAmount), creditNote ? Value::integer(*creditNote) : Value::null(),
                   Value::hundredths(total), Value::date(delivery), Value::str(remark)});
    }

    void writeLine(std::int64_t voucherId, int renglon, const Article& article, Sv description,
                   std::int64_t quantity, std::int64_t received, std::int64_t price, std::int64_t amount,
                   Sv dmr) {
        // The line id runs on across every voucher, while renglon restarts at 1 for each voucher.
        m_out.add(TableId::Renglones,
                  {Value::integer(++m_lineId), Value::integer(voucherId), Value::integer(renglon),
                   Value::str(article.code), Value::str(description), Value::hundredths(quantity),
                   Value::hundredths(received), Value::hundredths(price), Value::hundredths(amount),
                   Value::str(dmr)});
        ++m_summary.allLines;
    }

    Random& m_rng;
    RowWriter& m_out;
    const std::vector<Article>& m_articles;
    const DemoOptions& m_options;
    DemoSummary& m_summary;
    std::int64_t m_voucherId = 0;
    std::int64_t m_lineId = 0;
    // Next order number for branch 1 (slot 0) and branch 2 (slot 1).
    std::array<std::int64_t, 2> m_orderNumber{};
    std::int64_t m_invoiceNumber = 0;
    std::int64_t m_noteNumber = 0;
    std::int64_t m_dmrNumber = 0;
};

} // namespace

// Accepts only YYYY-MM-DD with exactly ten characters and ASCII digits; anything else, such as a
// sign or a space, gives nullopt.
std::optional<std::int64_t> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = 0; i < lengths[p]; ++i) {
            const char c = text[starts[p] + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    using namespace std::chrono;
    const year_month_day ymd{year{parts[0]}, month{static_cast<unsigned>(parts[1])},
                             day{static_cast<unsigned>(parts[2])}};
    // Years before 1900 are refused, and ok() refuses impossible days such as the 30th of February
    // or month 13.
    if (parts[0] < 1900 || !ymd.ok())
        return std::nullopt;
    return isoDay(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]));
}

// The reference tables must come first, because VoucherWriter keeps pointers into articles and
// refers to the supplier codes.
DemoSummary generateDemo(const DemoOptions& options, RowWriter& out) {
    DemoSummary summary;
    Random rng(options.seed);
    std::vector<Article> articles;
    writeReferenceTables(rng, out, articles, summary);
    // The same rng continues from where the reference tables left it, so the orders depend on
    // every earlier draw.
    VoucherWriter(rng, out, articles, options, summary).writeOrders();
    // Called once, after every row of both phases has been added.
    out.finish();
    return summary;
}

} // namespace oc::db
