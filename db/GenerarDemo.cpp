// generar-demo: creates the demo database of the purchase-order report program.

#include "DemoGenerator.h"
#include "PostgresScriptWriter.h"
#include "Schema.h"
#include "SqliteWriter.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using namespace oc::db;

// Printed on stdout for -h, --help or --ayuda; the ranges and defaults it states are the ones
// parseArguments enforces through kMinOrders, kMaxOrders and the literal dates.
constexpr const char* kUsage = R"(Uso: generar-demo [opciones]

Crea la base de datos de demostración del programa de informes de órdenes de compra:
proveedores, artículos, órdenes de compra con sus renglones, recepciones parciales,
formularios DMR, órdenes en garantía, facturas CORE con y sin nota de crédito, los datos
de la empresa y los informes registrados. La misma semilla produce siempre los mismos datos.

Opciones:
  --ordenes N            cantidad de órdenes de compra, de 1000 a 1000000 (por omisión 2000)
  --salida ARCHIVO       archivo a crear (por omisión demo.db, o demo.sql con --formato
                         postgresql); con postgresql, "-" escribe en la salida estándar
  --reemplazar           reemplaza ARCHIVO si ya existe (sin esta opción no se toca)
  --semilla S            semilla de los datos, un entero de 0 a 18446744073709551615
                         (por omisión 20250101)
  --formato F            sqlite (un archivo de base de datos) o postgresql (un guion SQL con
                         el esquema y los datos, para psql -v ON_ERROR_STOP=1 -f ARCHIVO)
  --desde AAAA-MM-DD     primera fecha de las órdenes (por omisión 2025-01-01)
  --hasta AAAA-MM-DD     última fecha de las órdenes (por omisión 2026-12-31)
  --esquema F            escribe solo el esquema SQL (sqlite o postgresql) en la salida
                         estándar y termina
  -h, --help, --ayuda    muestra esta ayuda
)";

enum class Format { Sqlite, PostgreSql };

// Everything parseArguments decides, read once by run; output stays empty until the defaulting
// step after the option loop.
struct Settings {
    DemoOptions demo;
    Format format = Format::Sqlite;
    std::string output;
    bool replace = false;
    // Set by --esquema; run then prints that dialect's schema and returns before generating, so
    // the other options only have to parse; help still comes first.
    std::optional<Dialect> schemaOnly;
    bool help = false;
};

// A separate type lets run tell a bad command line (exit code 2 with a hint to --help) from a
// failure while writing (exit code 1).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <typename T> T parseNumber(const std::string& option, const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars skips no whitespace and takes no leading '+', and the end check rejects trailing
    // text, so "2000x" or " 7" fail; out-of-range values set an error code.
    if (text.empty() || ec != std::errc() || ptr != end)
        throw UsageError("valor no válido para " + option + ": \"" + text + "\"");
    return value;
}

std::int64_t parseDate(const std::string& option, const std::string& text) {
    const std::optional<std::int64_t> day = parseIsoDate(text);
    if (!day)
        throw UsageError("fecha no válida para " + option + ": \"" + text + "\" (se espera AAAA-MM-DD)");
    return *day;
}

Dialect parseDialect(const std::string& option, const std::string& text) {
    if (text == "sqlite")
        return Dialect::Sqlite;
    if (text == "postgresql")
        return Dialect::PostgreSql;
    throw UsageError("valor no válido para " + option + ": \"" + text + "\" (sqlite o postgresql)");
}

Settings parseArguments(int argc, char** argv) {
    Settings s;
    // Defaults set before the loop so --desde or --hasta can override them; these literals parse,
    // so the optionals are dereferenced directly.
    s.demo.fromDay = *parseIsoDate("2025-01-01");
    s.demo.toDay = *parseIsoDate("2026-12-31");
    bool outputGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::optional<std::string> inlineValue;
        // Only long options split at '=': "--ordenes=5000" becomes option "--ordenes" with value
        // "5000", while "-h=x" stays whole and is reported as unknown.
        if (const std::size_t eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
            inlineValue = option.substr(eq + 1);
            option.resize(eq);
        }
        // Takes the inline value if there was one, otherwise consumes the next argument and
        // advances i so the loop does not read it again as an option.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw UsageError("falta el valor de " + option);
            return argv[++i];
        };
        if (option == "-h" || option == "--help" || option == "--ayuda") {
            s.help = true;
        } else if (option == "--ordenes") {
            s.demo.orders = parseNumber<int>(option, value());
            if (s.demo.orders < kMinOrders || s.demo.orders > kMaxOrders)
                throw UsageError("--ordenes debe estar entre 1000 y 1000000");
        } else if (option == "--salida") {
            s.output = value();
            outputGiven = true;
            if (s.output.empty())
                throw UsageError("--salida no puede estar vacía");
        } else if (option == "--reemplazar" && !inlineValue) {
            s.replace = true;
        } else if (option == "--semilla") {
            s.demo.seed = parseNumber<std::uint64_t>(option, value());
        } else if (option == "--formato") {
            s.format = parseDialect(option, value()) == Dialect::Sqlite ? Format::Sqlite : Format::PostgreSql;
        } else if (option == "--desde") {
            s.demo.fromDay = parseDate(option, value());
        } else if (option == "--hasta") {
            s.demo.toDay = parseDate(option, value());
        } else if (option == "--esquema") {
            s.schemaOnly = parseDialect(option, value());
        } else {
            throw UsageError("opción desconocida: " + std::string(argv[i]));
        }
    }
    // Checked after all options, so their order does not matter; equal days are accepted and give
    // a one-day range.
    if (s.demo.fromDay > s.demo.toDay)
        throw UsageError("--desde es posterior a --hasta");
    if (!outputGiven)
        s.output = s.format == Format::Sqlite ? "demo.db" : "demo.sql";
    if (s.output == "-" && s.format == Format::Sqlite)
        throw UsageError("una base SQLite no puede escribirse en la salida estándar");
    return s;
}

// The half-written file of a run that is stopped by a signal is removed here, so nothing but a
// complete database ever stands under any name the user might open.
char g_temporaryPath[4096] = {};

// Handler for SIGINT, SIGTERM and SIGHUP; it reads a fixed char array, not a std::string.
// Restoring the default action and raising again ends the process as that signal normally would,
// not with an exit code.
extern "C" void removeTemporaryAndDie(int signal) {
    if (g_temporaryPath[0] != '\0')
        ::unlink(g_temporaryPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void watchSignals(const std::string& temporary) {
    // The path and its terminating null must fit: 4095 characters fit, 4096 do not.
    if (temporary.size() >= sizeof g_temporaryPath)
        throw std::runtime_error("la ruta de salida es demasiado larga");
    std::memcpy(g_temporaryPath, temporary.c_str(), temporary.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, removeTemporaryAndDie);
}

void forgetTemporary() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);
    // Cleared after the handlers are reset, so a signal from here on ends the process without
    // removing anything.
    g_temporaryPath[0] = '\0';
}

// Puts the finished file under its final name in one step. Without --reemplazar a hard link is
// used, which fails if the name was taken meanwhile instead of overwriting it.
void publish(const std::string& temporary, const std::string& final, bool replace) {
    if (replace) {
        // rename replaces an existing final name in one step, so that name shows either the old
        // file or the complete new one.
        if (std::rename(temporary.c_str(), final.c_str()) != 0)
            throw std::runtime_error("no se puede crear " + final + ": " + std::strerror(errno));
        return;
    }
    if (::link(temporary.c_str(), final.c_str()) != 0) {
        // EEXIST means the name appeared after run's early existence check; the temporary is left
        // for the caller to remove.
        if (errno == EEXIST)
            throw std::runtime_error(final + " ya existe; use --reemplazar para reemplazarlo");
        throw std::runtime_error("no se puede crear " + final + ": " + std::strerror(errno));
    }
    ::unlink(temporary.c_str());
}

DemoSummary writeSqlite(const DemoOptions& options, const std::string& path) {
    SqliteWriter writer(path);
    return generateDemo(options, writer);
}

DemoSummary writeScript(const DemoOptions& options, std::FILE* out) {
    PostgresScriptWriter writer(out);
    return generateDemo(options, writer);
}

std::string isoText(std::int64_t day) {
    std::string s;
    appendIsoDate(s, day);
    return s;
}

void printSummary(std::ostream& os, const Settings& s, const DemoSummary& d, double seconds) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    std::string secondsText = elapsed;
    // In the C locale "%.2f" writes a point; it becomes a comma for the Spanish summary, so 3.14
    // prints as "3,14".
    secondsText[secondsText.find('.')] = ',';
    os << (s.format == Format::Sqlite ? "Base de demostración creada: " : "Guion de demostración creado: ")
       << (s.output == "-" ? std::string("(salida estándar)") : s.output) << " ("
       << (s.format == Format::Sqlite ? "sqlite" : "postgresql") << ", semilla " << s.demo.seed << ", "
       << isoText(s.demo.fromDay) << " a " << isoText(s.demo.toDay) << ")\n"
       << "  " << d.suppliers << " proveedores, " << d.articles << " artículos\n"
       << "  " << d.orders << " órdenes de compra (" << d.approvedOrders << " aprobadas, " << d.warrantyOrders
       << " en garantía), " << d.orderLines << " renglones (" << d.partiallyReceivedLines
       << " recibidos en parte, " << d.dmrLines << " con DMR)\n"
       << "  " << d.invoices << " facturas (" << d.coreInvoices << " CORE, " << d.pendingCoreInvoices
       << " pendientes de nota de crédito), " << d.creditNotes << " notas de crédito\n"
       << "  Tiempo: " << secondsText << " s\n";
}

// Returns 2 for a bad command line, 1 when generation or writing fails, 0 otherwise; help and
// schema-only requests return before any file is touched.
int run(int argc, char** argv) {
    Settings s;
    try {
        s = parseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "generar-demo: " << e.what() << "\nUse generar-demo --help para ver las opciones.\n";
        return 2;
    }
    if (s.help) {
        std::cout << kUsage;
        return 0;
    }
    if (s.schemaOnly) {
        std::cout << schemaScript(*s.schemaOnly);
        return std::cout.good() ? 0 : 1;
    }

    namespace fs = std::filesystem;
    const auto started = std::chrono::steady_clock::now();
    DemoSummary summary;
    std::string temporary;
    try {
        if (s.output == "-") {
            // The script goes straight to stdout: no temporary file, no publish, and the summary
            // goes to stderr at the end so it never mixes into the script.
            summary = writeScript(s.demo, stdout);
        } else {
            std::error_code ec;
            // The error_code overload does not throw; a missing path yields a status for which
            // both tests below are false.
            const fs::file_status status = fs::status(s.output, ec);
            if (fs::is_directory(status))
                throw std::runtime_error(s.output + " es una carpeta");
            // Early check so a long generation is not wasted; publish checks again, since the name
            // can appear in the meantime.
            if (fs::exists(status) && !s.replace)
                throw std::runtime_error(s.output + " ya existe; use --reemplazar para reemplazarlo");

            // Placed next to the output so the final rename or link stays within one directory;
            // the pid keeps concurrent runs apart, as in "demo.db.generando-4321".
            temporary = s.output + ".generando-" + std::to_string(::getpid());
            // Clears a leftover of the same name from an earlier process with the same pid; errors
            // are ignored.
            fs::remove(temporary, ec);
            // Handlers go in before the file is created, so an interruption at any point of the
            // write removes it.
            watchSignals(temporary);
            if (s.format == Format::Sqlite) {
                summary = writeSqlite(s.demo, temporary);
            } else {
                std::FILE* f = std::fopen(temporary.c_str(), "wb");
                if (!f)
                    throw std::runtime_error("no se puede crear " + temporary + ": " + std::strerror(errno));
                try {
                    summary = writeScript(s.demo, f);
                } catch (...) {
                    std::fclose(f);
                    throw;
                }
                if (std::fclose(f) != 0)
                    throw std::runtime_error("no se puede escribir " + temporary + ": " +
                                             std::strerror(errno));
            }
            // Publishing comes before forgetTemporary so that a signal during it still removes the
            // temporary.
            publish(temporary, s.output, s.replace);
            forgetTemporary();
        }
    } catch (const std::exception& e) {
        if (!temporary.empty()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            forgetTemporary();
        }
        std::cerr << "generar-demo: " << e.what() << '\n';
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printSummary(s.output == "-" ? std::cerr : std::cout, s, summary, seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
