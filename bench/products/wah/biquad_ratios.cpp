// The main of the wah's whole-plug-in benchmark: the usual report, and after it (console format)
// every case's median CPU time per block as a multiple of BM_StaticBiquad's median at the same
// block size in the same run, with the spread of its repetitions. Cases that measure themselves
// against the biquad (a "ratio" counter) show the median of that ratio instead.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class CBiquadRatios final : public benchmark::BenchmarkReporter
{
public:
    explicit CBiquadRatios(benchmark::BenchmarkReporter& display) : m_display(display) {}

    bool ReportContext(const Context& context) override { return m_display.ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_display.ReportRuns(runs);
        for (const Run& run : runs) {
            SCase& c = Case(run.run_name.function_name, run.run_name.args);
            if (run.error_occurred)
                c.error = run.error_message;
            else if (run.run_type == Run::RT_Iteration) {
                const auto ratio = run.counters.find("ratio");
                (ratio != run.counters.end() ? c.ratios : c.times)
                    .push_back(ratio != run.counters.end() ? ratio->second.value : run.GetAdjustedCPUTime());
            }
            else if (run.aggregate_name == "median")
                c.median = run.GetAdjustedCPUTime(); // when only the aggregates are reported
            // Not from the aggregates: their standard deviation's counters are 0.
            const auto instances = run.counters.find("instances");
            if (run.run_type == Run::RT_Iteration && instances != run.counters.end())
                m_instances[run.run_name.function_name] = int(instances->second.value);
        }
    }

    void Finalize() override
    {
        m_display.Finalize();
        if (dynamic_cast<benchmark::ConsoleReporter*>(&m_display))
            PrintTable();
    }

private:
    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    // (max - min) / median; negative when there are fewer than two values.
    static double Spread(const std::vector<double>& values)
    {
        if (values.size() < 2)
            return -1.0;
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        return (*most - *least) / Median(values);
    }

    struct SCase
    {
        std::vector<double> times;  // per block, one per repetition
        std::vector<double> ratios; // the case's own against the biquad, one per repetition
        double median = 0.0;        // when only the aggregates are reported
        std::string error;

        double Median() const { return times.empty() ? median : CBiquadRatios::Median(times); }
    };

    SCase& Case(const std::string& family, const std::string& args)
    {
        if (std::find(m_families.begin(), m_families.end(), family) == m_families.end())
            m_families.push_back(family);
        if (std::find(m_args.begin(), m_args.end(), args) == m_args.end())
            m_args.push_back(args);
        return m_cases[family + "/" + args];
    }

    // The baseline first, then by name: the order of the run is random when repetitions interleave.
    static bool RowBefore(const std::string& a, const std::string& b)
    {
        const bool aBiquad = a == "BM_StaticBiquad", bBiquad = b == "BM_StaticBiquad";
        return aBiquad != bBiquad ? aBiquad : a < b;
    }
    static bool ColumnBefore(const std::string& a, const std::string& b)
    {
        return a.size() != b.size() ? a.size() < b.size() : a < b; // "64" before "512"
    }

    static void Cell(char* cell, std::size_t size, const std::string& args, double ratio, double spread)
    {
        if (spread >= 0.0)
            std::snprintf(cell, size, "%s: %6.2f (%4.1f %%)", args.c_str(), ratio, 100.0 * spread);
        else
            std::snprintf(cell, size, "%s: %6.2f", args.c_str(), ratio);
    }

    void PrintTable()
    {
        std::sort(m_families.begin(), m_families.end(), RowBefore);
        std::sort(m_args.begin(), m_args.end(), ColumnBefore);
        std::printf("\nCPU time per block as multiples of BM_StaticBiquad at the same size: median of the "
                    "repetitions (spread: (max - min) / median); a case with a \"ratio\" counter: its own, "
                    "against the biquad's blocks run between its own\n");
        for (const std::string& args : m_args) {
            const auto biquad = m_cases.find("BM_StaticBiquad/" + args);
            if (biquad == m_cases.end() || biquad->second.Median() <= 0.0) {
                std::printf("no BM_StaticBiquad/%s in this run\n", args.c_str());
                continue;
            }
            std::printf("BM_StaticBiquad/%s: %.4g (time unit of the report above)\n", args.c_str(),
                        biquad->second.Median());
        }
        for (const std::string& family : m_families) {
            std::string line = family;
            if (const auto instances = m_instances.find(family); instances != m_instances.end() && instances->second > 1)
                line += " (" + std::to_string(instances->second) + " instances)";
            line.resize(std::max<std::size_t>(line.size() + 1, 56), ' ');
            for (const std::string& args : m_args) {
                const auto c = m_cases.find(family + "/" + args);
                const auto biquad = m_cases.find("BM_StaticBiquad/" + args);
                char cell[160];
                if (c == m_cases.end())
                    continue;
                if (!c->second.error.empty())
                    std::snprintf(cell, sizeof cell, "%s: %s", args.c_str(), c->second.error.c_str());
                else if (!c->second.ratios.empty())
                    Cell(cell, sizeof cell, args, Median(c->second.ratios), Spread(c->second.ratios));
                else if (biquad == m_cases.end() || biquad->second.Median() <= 0.0)
                    continue;
                else
                    Cell(cell, sizeof cell, args, c->second.Median() / biquad->second.Median(),
                         Spread(c->second.times));
                line += std::string(cell) + "   ";
            }
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    }

    benchmark::BenchmarkReporter& m_display;
    std::vector<std::string> m_families, m_args;
    std::map<std::string, SCase> m_cases;        // by "family/args"
    std::map<std::string, int> m_instances;      // by family
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The library's reporter for the flags given (--benchmark_format, colours); it keeps it.
    CBiquadRatios reporter(*benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
