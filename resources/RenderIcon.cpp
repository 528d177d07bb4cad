// Build tool: renders the program's SVG icon as square PNG pictures for the icon theme.
//
//   perunoa-render-icon ICON.svg OUT_FOLDER SIZE...   writes OUT_FOLDER/perunoa-SIZE.png
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name counts as the first argument, so at least one size must be given. Wrong
    // usage exits with 2, a failed picture with 1.
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: perunoa-render-icon ICON.svg OUT_FOLDER SIZE...\n");
        return 2;
    }
    const QDir out(arguments.at(2));
    for (const QString& sizeText : arguments.mid(3)) {
        const int size = sizeText.toInt();
        // Each size gets its own reader, and the scaled size is set before reading so that the SVG
        // is drawn at that size instead of being resized afterwards.
        QImageReader reader(arguments.at(1));
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        const QString target = out.filePath(QStringLiteral("perunoa-%1.png").arg(size));
        // Text that is no number becomes 0 and is refused here. The first failure ends the run;
        // pictures already written stay.
        if (size <= 0 || image.isNull() || !image.save(target)) {
            std::fprintf(stderr, "perunoa-render-icon: cannot render %s at %d: %s\n", qPrintable(arguments.at(1)), size,
                         qPrintable(reader.errorString()));
            return 1;
        }
    }
    return 0;
}
