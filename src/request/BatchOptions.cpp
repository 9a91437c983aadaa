/*
 * Turns the batch report program's command line into BatchOptions, checks how the options combine,
 * and maps the result onto the inputs the report form would hold. parseBatchArguments walks the
 * arguments once. The single argument without "--" is the launch string. Flags take no value. The
 * other options take theirs either after "=" or from the next argument, and applyValue checks and
 * stores it. Only after the last argument are the rules between options checked, unless help was
 * asked for. The range texts live in a list sized to rangeFieldDefinitions(), one slot per field,
 * and fieldIndex gives each range option's slot.
 */
#include "BatchOptions.h"

#include "FormFields.h"
#include "TextRules.h"

#include <QDir>
#include <QFileInfo>

namespace oc {

namespace {

// The report option that has a detailed form.
constexpr int FulfilmentOptionIndex = 4;

// The range options and the field each one types into.
struct FieldOption {
    const char* name;
    const char* fieldName;
};
// Each range option names the field it fills. The field name, not the option's position here,
// decides the slot in BatchOptions::fieldTexts.
constexpr FieldOption FieldOptions[] = {
    {"--fecha-desde", "Fecha_Desde"},         {"--fecha-hasta", "Fecha_Hasta"},
    {"--proveedor-desde", "Proveedor_Desde"}, {"--proveedor-hasta", "Proveedor_Hasta"},
    {"--articulo-desde", "Articulo_Desde"},   {"--articulo-hasta", "Articulo_Hasta"},
};

// A linear search of the range field definitions by exact name. It returns the definition's own
// index, or -1 when no definition has that name.
int fieldIndex(const char* fieldName) {
    for (const RangeFieldDefinition& f : rangeFieldDefinitions())
        if (qstrcmp(f.fieldName, fieldName) == 0)
            return f.index;
    return -1;
}

// The value is trimmed and then compared through sameText. "si" and "sí" give 1, and "no" gives 0.
// Anything else, such as "yes" or an empty text, gives no value, and the caller reports it.
std::optional<int> yesNo(const QString& value) {
    const QString v = value.trimmed();
    if (sameText(v, QStringLiteral("si")) || sameText(v, QStringLiteral("sí")))
        return 1;
    if (sameText(v, QStringLiteral("no")))
        return 0;
    return std::nullopt;
}

// The options that need a value. The value-less flags are recognised before this list is
// consulted. Any name that is neither a flag nor listed here is reported as unknown.
bool takesValue(const QString& name) {
    static const QStringList withValue = {
        QStringLiteral("--reporte"),
        QStringLiteral("--agrupar-por-proveedor"),
        QStringLiteral("--resaltar-garantias"),
        QStringLiteral("--salida"),
        QStringLiteral("--por-proveedor"),
        QStringLiteral("--fecha-desde"),
        QStringLiteral("--fecha-hasta"),
        QStringLiteral("--proveedor-desde"),
        QStringLiteral("--proveedor-hasta"),
        QStringLiteral("--articulo-desde"),
        QStringLiteral("--articulo-hasta"),
    };
    return withValue.contains(name);
}

// Takes the value of an option that has one. False, with `error` set, when the value is refused.
bool applyValue(const QString& name, const QString& value, BatchOptions& options, QString& error) {
    // A negative index from reportOptionIndexOfTag means the tag matched no report option. The
    // error names the five accepted tags.
    if (name == QLatin1String("--reporte")) {
        options.option = reportOptionIndexOfTag(value);
        if (options.option < 0) {
            error =
                QStringLiteral("Reporte desconocido: \"%1\". Use RP_OC, RP_OC_Det, RP_OC_DMR, RP_OC_FCCore o "
                               "RP_OC_Cumplimiento.")
                    .arg(value);
            return false;
        }
    } else if (name == QLatin1String("--agrupar-por-proveedor") ||
               name == QLatin1String("--resaltar-garantias")) {
        const std::optional<int> flag = yesNo(value);
        if (!flag) {
            error = QStringLiteral("La opción %1 acepta \"si\" o \"no\", no \"%2\".").arg(name, value);
            return false;
        }
        (name == QLatin1String("--agrupar-por-proveedor") ? options.groupBySupplier
                                                          : options.highlightWarranty) = *flag;
    } else if (name == QLatin1String("--salida")) {
        // The suffix is lowercased, so "Salida.PDF" passes. A name with no suffix, or a blank
        // value, is refused.
        const QString suffix = QFileInfo(value).suffix().toLower();
        if (value.trimmed().isEmpty() || (suffix != QLatin1String("pdf") && suffix != QLatin1String("xlsx") &&
                                          suffix != QLatin1String("csv"))) {
            error =
                QStringLiteral("El archivo de salida \"%1\" debe terminar en .pdf, .xlsx o .csv.").arg(value);
            return false;
        }
        // A relative path is made absolute against the directory current at parse time. A later
        // change of directory does not move the output.
        options.outputPath = QDir::current().absoluteFilePath(value);
    } else if (name == QLatin1String("--por-proveedor")) {
        if (value.trimmed().isEmpty()) {
            error = QStringLiteral("La opción --por-proveedor necesita una carpeta.");
            return false;
        }
        options.supplierFolder = QDir::current().absoluteFilePath(value);
    } else {
        // The range values are stored exactly as typed. Dates and codes are checked later, the
        // same way they are when typed into the window.
        for (const FieldOption& f : FieldOptions)
            if (name == QLatin1String(f.name))
                options.fieldTexts[fieldIndex(f.fieldName)] = value;
    }
    return true;
}

// The rules between options, once every argument has been read.
bool checkCombination(const BatchOptions& options, bool haveLaunch, QString& error) {
    // The launch string must have been given, even though it may be the empty text.
    if (!haveLaunch) {
        error = QStringLiteral("Falta la cadena de inicio (el primer argumento).");
        return false;
    }
    // The form offers "Detallado" only with the fulfilment report.
    if (options.detailed && options.option != FulfilmentOptionIndex) {
        error = QStringLiteral("La opción --detallado solo vale con --reporte RP_OC_Cumplimiento.");
        return false;
    }
    // Writing per supplier already produces files of its own, so a single output file alongside it
    // is refused.
    if (!options.supplierFolder.isEmpty() && !options.outputPath.isEmpty()) {
        error = QStringLiteral("Las opciones --salida y --por-proveedor no van juntas: --por-proveedor "
                               "escribe un PDF por proveedor en su carpeta.");
        return false;
    }
    if (options.explain && !options.supplierFolder.isEmpty()) {
        error = QStringLiteral(
            "Las opciones --explicar y --por-proveedor no van juntas: --explicar no produce el reporte.");
        return false;
    }
    // The flag needs an output path ending in .xlsx. Without --salida the suffix is empty, so the
    // flag is refused.
    if (options.excelPlainTable &&
        QFileInfo(options.outputPath).suffix().toLower() != QLatin1String("xlsx")) {
        error = QStringLiteral("La opción --excel-tabla solo vale con --salida ARCHIVO.xlsx.");
        return false;
    }
    // Explaining only shows the request, so asking for an output file as well is refused.
    if (options.explain && !options.outputPath.isEmpty()) {
        error = QStringLiteral(
            "Las opciones --explicar y --salida no van juntas: --explicar no produce el reporte.");
        return false;
    }
    return true;
}

} // namespace

// Every range slot is filled with an empty text before parsing, so applyValue can assign any slot
// by index.
std::optional<BatchOptions> parseBatchArguments(const QStringList& arguments, QString& error) {
    BatchOptions options;
    for (qsizetype i = 0; i < rangeFieldDefinitions().size(); ++i)
        options.fieldTexts << QString();
    bool haveLaunch = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything that is not an option is the launch string (which may be empty).
        if (!argument.startsWith(QLatin1String("--"))) {
            // Only one launch string is taken. A second argument without "--", such as a stray
            // value, is an error.
            if (haveLaunch) {
                error = QStringLiteral("Sobra el argumento \"%1\": la cadena de inicio ya se indicó.")
                            .arg(argument);
                return std::nullopt;
            }
            options.launchString = argument;
            haveLaunch = true;
            continue;
        }

        // "--name=value" or "--name value".
        QString name = argument;
        QString value;
        bool hasValue = false;
        // The "=" is searched for after the leading "--". "--salida=a.pdf" gives the name
        // "--salida" and the value "a.pdf". "--reporte=" gives an empty value that counts as
        // given, so the next argument is not consumed.
        if (const qsizetype eq = argument.indexOf(QLatin1Char('=')); eq > 0) {
            name = argument.left(eq);
            value = argument.mid(eq + 1);
            hasValue = true;
        }

        // Help does not stop the loop, so an unknown option later on the line is still reported.
        if (name == QLatin1String("--help") || name == QLatin1String("--ayuda")) {
            options.help = true;
            continue;
        }
        // The flags set a field to true, and giving one a value such as "--detallado=si" is an
        // error.
        if (name == QLatin1String("--detallado") || name == QLatin1String("--explicar") ||
            name == QLatin1String("--excel-tabla")) {
            if (hasValue) {
                error = QStringLiteral("La opción %1 no lleva valor.").arg(name);
                return std::nullopt;
            }
            (name == QLatin1String("--detallado")  ? options.detailed
             : name == QLatin1String("--explicar") ? options.explain
                                                   : options.excelPlainTable) = true;
            continue;
        }
        if (!takesValue(name)) {
            error = QStringLiteral("Opción desconocida: %1").arg(name);
            return std::nullopt;
        }
        // The next argument becomes the value whatever it looks like. In "--fecha-desde --salida",
        // the date becomes "--salida".
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("Falta el valor de la opción %1.").arg(name);
                return std::nullopt;
            }
            value = arguments[++i];
        }
        if (!applyValue(name, value, options, error))
            return std::nullopt;
    }

    // When help is asked for, the rules between options are not checked. So "--help" alone, with
    // no launch string, succeeds.
    if (options.help)
        return options;
    if (!checkCombination(options, haveLaunch, error))
        return std::nullopt;
    return options;
}

// Each report option definition becomes one entry carrying its tag, marked only when its index
// equals the chosen option. The range texts pass through rangeFieldTexts, and the table alias is
// always C_MV_CPTE.
ReportFormInputs formInputsOf(const BatchOptions& options) {
    ReportFormInputs inputs;
    for (const ReportOptionDefinition& o : reportOptionDefinitions())
        inputs.options.append({o.index == options.option, QString::fromUtf8(o.tag)});
    inputs.txtfields = rangeFieldTexts(options.fieldTexts);
    inputs.ChkAgrupaProveedor = options.groupBySupplier;
    inputs.ChkResaltaGarantias = options.highlightWarranty;
    inputs.ChkCumplimientoDetallado = options.detailed ? 1 : 0;
    inputs.TableAlias = QStringLiteral("C_MV_CPTE");
    return inputs;
}

// The exit states listed here are promised to the user. Whatever exits with them must keep these
// numbers.
QString batchUsage() {
    return QStringLiteral(
        "Uso: reporte-oc \"<cadena de inicio>\" [opciones]\n"
        "\n"
        "Produce un reporte de órdenes de compra sin abrir la ventana: abre la misma sesión y arma el\n"
        "mismo pedido que el programa ordenes-compra con los valores indicados.\n"
        "\n"
        "La cadena de inicio es la que el sistema pasa al programa, por ejemplo:\n"
        "  \"@Server=; @DbName=demo; @Usuario=demo; @Password=demo; @UsuarioLogeado=demo; @Caja=1;\"\n"
        "\n"
        "Opciones:\n"
        "  --reporte NOMBRE               tipo de reporte: RP_OC (predeterminado), RP_OC_Det, RP_OC_DMR,\n"
        "                                 RP_OC_FCCore o RP_OC_Cumplimiento\n"
        "  --detallado                    marca \"Detallado\" (solo con RP_OC_Cumplimiento)\n"
        "  --fecha-desde FECHA            fechas desde y hasta (dd/mm/aaaa, ddmmaaaa o ddmmaa)\n"
        "  --fecha-hasta FECHA\n"
        "  --proveedor-desde CODIGO       códigos de proveedor desde y hasta\n"
        "  --proveedor-hasta CODIGO\n"
        "  --articulo-desde CODIGO        códigos de artículo desde y hasta: las líneas con un artículo\n"
        "  --articulo-hasta CODIGO        del rango, o las órdenes con alguna (no en RP_OC_FCCore)\n"
        "  --agrupar-por-proveedor si|no  \"Agrupar por Proveedor\" (si, si no se indica)\n"
        "  --resaltar-garantias si|no     \"Resaltar Ordenes de Compra en Garantía\" (si, si no se indica)\n"
        "  --salida ARCHIVO               escribe el reporte en ARCHIVO: PDF (.pdf), Excel (.xlsx) o CSV\n"
        "                                 (.csv); sin esta opción el reporte va a la impresora. El Excel\n"
        "                                 tiene la forma del reporte: encabezado de la empresa, grupos\n"
        "                                 con subtotales (fórmulas SUBTOTAL, filas agrupables) y total\n"
        "  --excel-tabla                  con --salida ARCHIVO.xlsx: el Excel como tabla simple, solo\n"
        "                                 los encabezados de columna y una fila por registro\n"
        "  --por-proveedor CARPETA        escribe un PDF por proveedor en CARPETA (la crea si falta),\n"
        "                                 cada uno con las filas de ese proveedor, su encabezado y sus\n"
        "                                 totales, llamado <código>_<razón social>.pdf; reemplaza los\n"
        "                                 archivos del mismo nombre y dice cada archivo escrito\n"
        "  --explicar                     muestra el pedido que recibiría el motor de reportes y no\n"
        "                                 produce el reporte\n"
        "  --help                         muestra esta ayuda\n"
        "\n"
        "Los valores se toman como si se escribieran en los campos de la ventana (con su largo máximo).\n"
        "\n"
        "Estado de salida:\n"
        "  0  reporte producido (o explicado)\n"
        "  1  rangos rechazados (el mensaje sale por la salida de errores)\n"
        "  2  uso incorrecto\n"
        "  3  no se pudo abrir la sesión con la base de datos\n"
        "  4  cualquier otra falla\n"
        "  5  no se pudo imprimir: el reporte quedó en un PDF (el mensaje dice por qué y dónde)\n"
        "  6  no hay datos para los rangos indicados: no se produjo ningún reporte\n");
}

} // namespace oc
