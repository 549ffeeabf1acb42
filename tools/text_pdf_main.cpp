// orlo-text-pdf TEXT PDF: lays out a plain-text document (the product's user manual) as a PDF.

#include <cstdio>
#include <string>

#include "tools/text_pdf.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: orlo-text-pdf TEXT PDF\n");
        return 2;
    }
    std::string error;
    const bool rendered = Orlo::Tools::RenderTextFileToPdf(argv[1], argv[2], error);
    Orlo::Tools::ReleaseFontCaches();
    if (!rendered) {
        std::fprintf(stderr, "orlo-text-pdf: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
