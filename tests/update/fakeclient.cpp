// A stand-in for a downloaded client that is a real executable for this machine. It answers
// --version as the client does (or, built as a variant, late, never or without end), and
// otherwise records in "ran" beside itself that it ran and with how many arguments.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
#if defined(FAKE_CLIENT_SILENT)
        for (;;)
            pause();
#elif defined(FAKE_CLIENT_SLOW)
        sleep(3);
        std::puts(FAKE_CLIENT_VERSION);
        return 0;
#elif defined(FAKE_CLIENT_FLOOD)
        for (;;)
            std::fputs(FAKE_CLIENT_VERSION "\n", stdout);
#else
        std::puts(FAKE_CLIENT_VERSION);
        return 0;
#endif
    }
    const std::string self = argv[0];
    const std::string ranPath = self.substr(0, self.rfind('/') + 1) + "ran";
    FILE *ran = std::fopen(ranPath.c_str(), "w");
    if (!ran)
        return 1;
    std::fprintf(ran, "new %d\n", argc - 1);
    return std::fclose(ran) == 0 ? 0 : 1;
}
