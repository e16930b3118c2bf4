// vell-batch's arguments, read in-process: what each command asks for,
// and every refusal with its reason followed by the usage text.
#include "batch_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Feeds literal argument lists to the batch argument parser and checks what comes back: the start
// decision, the exit status, both output texts and the filled options. A helper makes one parser
// call with fresh streams and options and returns all of it as one value, so no case sees what an
// earlier one left behind. One test goes through accepted command lines field by field; the other
// runs a table of refused ones through the same checks.
struct parsed {
    batch::batch_start start;
    // Starts at -1, which no test expects, so an answer that leaves the status unset fails against
    // both 0 and 1.
    int status = -1;
    std::string out, err;
    batch::batch_options options;
};

parsed parse(const std::vector<std::string>& args)
{
    parsed p;
    std::ostringstream out, err;
    // 512 is twice the largest -j accepted, so a command line without -j shows the cap: the levels
    // case below gets 256 jobs.
    p.start = batch::parse_batch_options(args, 512, p.options, out, err, p.status);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(BatchOptions, EachCommandTakesItsOptions)
{
    // The bare -- divides the list: what precedes it fills the batch's own fields, and what
    // follows must arrive in varnow_options unchanged and in order, values included.
    const parsed align = parse({"align", "m.csv", "--out", "work", "-j", "3", "--slurm", "--max-tasks", "40",
                                "--partition", "p", "--account", "a", "--time", "1:00", "--no-wait", "--", "-M", "-s",
                                "2000", "--fps", "25"});
    ASSERT_EQ(align.start, batch::batch_start::run) << align.err;
    const batch::batch_options& o = align.options;
    EXPECT_EQ(o.command, batch::batch_command::start);
    EXPECT_EQ(o.mode, batch::batch_mode::align);
    EXPECT_EQ(o.manifest_path, "m.csv");
    EXPECT_EQ(o.out, "work");
    EXPECT_EQ(o.plan.jobs, 3);
    EXPECT_TRUE(o.plan.slurm.enabled);
    EXPECT_EQ(o.plan.slurm.max_tasks, 40);
    // Joining the three values checks them in one go and still catches a mix-up: partition and
    // account swapped would give "ap1:00".
    EXPECT_EQ(o.plan.slurm.partition + o.plan.slurm.account + o.plan.slurm.time, "pa1:00");
    EXPECT_FALSE(o.wait);
    EXPECT_EQ(o.plan.varnow_options, (std::vector<std::string>{"-M", "-s", "2000", "--fps", "25"}));

    const parsed levels = parse({"levels", "m.csv", "--seconds", "0.5", "--percent", "100", "--out", "w"});
    ASSERT_EQ(levels.start, batch::batch_start::run) << levels.err;
    EXPECT_EQ(levels.options.mode, batch::batch_mode::levels);
    // Seconds and percent are compared as text, so they must be kept as typed. 100 is the top of
    // the percent range and is accepted; 100.5 is refused in the table below.
    EXPECT_EQ(levels.options.plan.seconds, "0.5");
    EXPECT_EQ(levels.options.plan.percent, "100");
    // At most 256 processes, whatever the machine has.
    EXPECT_EQ(levels.options.plan.jobs, 256);

    const parsed sync = parse({"sync", "m.csv", "--out", "w", "--", "-T", "2"});
    ASSERT_EQ(sync.start, batch::batch_start::run) << sync.err;
    EXPECT_EQ(sync.options.plan.sync_options, (std::vector<std::string>{"-T", "2"}));

    // Here --no-wait stands without --slurm, which align refuses, and -j lands in the options' own
    // jobs field, not in the plan's.
    const parsed resume = parse({"resume", "w", "-j", "8", "--no-wait"});
    ASSERT_EQ(resume.start, batch::batch_start::run) << resume.err;
    EXPECT_EQ(resume.options.command, batch::batch_command::resume);
    EXPECT_EQ(resume.options.folder, "w");
    EXPECT_EQ(resume.options.jobs, 8);
    EXPECT_FALSE(resume.options.wait);

    // The two numbers have different lower limits: task 0 is valid, while submission 0 is refused
    // in the table below.
    const parsed task = parse({"run-task", "w", "7", "0"});
    ASSERT_EQ(task.start, batch::batch_start::run) << task.err;
    EXPECT_EQ(task.options.command, batch::batch_command::run_task);
    EXPECT_EQ(task.options.submission, 7);
    EXPECT_EQ(task.options.task, 0);

    for (const char* ask : {"--help", "-h"}) {
        const parsed help = parse({ask});
        EXPECT_EQ(help.start, batch::batch_start::answered);
        EXPECT_EQ(help.status, 0);
        // Searching backwards from position 0 can match only at the very start, so nothing may be
        // printed before the usage text.
        EXPECT_EQ(help.out.rfind("Usage: vell-batch align MANIFEST", 0), 0u) << help.out;
    }
    EXPECT_EQ(parse({"--version"}).out, std::string("vell-batch ") + VELL_VERSION + "\n");
}

TEST(BatchOptions, RefusalsSayWhyThenTheUsage)
{
    // Each reason is written without the program's prefix and the line end, which the loop adds.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{}, "no command given"},
        {{"play"}, "unknown command \"play\""},
        {{"align", "--out", "w"}, "no MANIFEST given"},
        {{"align", "m.csv"}, "no --out DIR given"},
        {{"align", "m.csv", "n.csv"}, "one manifest only, \"n.csv\" given too"},
        {{"align", "m.csv", "--out"}, "--out needs a value"},
        {{"align", "m.csv", "--out", "w", "-j", "0"}, "-j needs a number from 1 to 256, \"0\" given"},
        {{"align", "m.csv", "--out", "w", "-j", "+4"}, "-j needs a number from 1 to 256, \"+4\" given"},
        {{"align", "m.csv", "--out", "w", "--max-tasks", "1e3"},
         "--max-tasks needs a number from 1 to 1000000, \"1e3\" given"},
        {{"align", "m.csv", "--out", "w", "--no-wait"}, "--no-wait goes with --slurm"},
        {{"align", "m.csv", "--out", "w", "--seconds", "1"}, "unknown option \"--seconds\""},
        {{"align", "m.csv", "--out", "w", "--", "-b", "x"},
         "varnow's \"-b\" cannot be passed through (the manifest gives the files; see the list below)"},
        {{"align", "m.csv", "--out", "w", "--", "-s"}, "varnow's -s needs a value"},
        {{"sync", "m.csv", "--out", "w", "--", "-M"},
         "vell-sync's \"-M\" cannot be passed through (the manifest gives the files; see the list below)"},
        {{"levels", "m.csv", "--out", "w"}, "levels needs --seconds S and --percent P"},
        {{"levels", "m.csv", "--out", "w", "--seconds", "0", "--percent", "5"},
         "--seconds needs a number of seconds above 0, \"0\" given"},
        {{"levels", "m.csv", "--out", "w", "--seconds", "1e2", "--percent", "5"},
         "--seconds needs a number of seconds above 0, \"1e2\" given"},
        {{"levels", "m.csv", "--out", "w", "--seconds", "1", "--percent", "100.5"},
         "--percent needs a number from 0 to 100, \"100.5\" given"},
        {{"levels", "m.csv", "--out", "w", "--seconds", "1", "--percent", "5", "--", "-q"},
         "levels takes no options after --"},
        {{"gather"}, "gather needs DIR"},
        {{"gather", "w", "-j", "2"}, "unknown option \"-j\""},
        {{"resume", "w", "-j"}, "-j needs a value"},
        {{"resume", "w", "v"}, "one DIR only, \"v\" given too"},
        {{"run-task", "w", "1"}, "run-task needs DIR SUBMISSION TASK"},
        {{"run-task", "w", "0", "1"}, "run-task needs DIR SUBMISSION TASK"},
    };
    for (const auto& c : cases) {
        const parsed p = parse(c.args);
        EXPECT_EQ(p.start, batch::batch_start::answered) << c.why;
        EXPECT_EQ(p.status, 1) << c.why;
        EXPECT_EQ(p.out, "");
        // The line end belongs to the comparison, so a message that merely begins with the
        // expected reason fails.
        const std::string first = std::string("vell-batch: ") + c.why + "\n";
        EXPECT_EQ(p.err.substr(0, first.size()), first) << p.err;
        // The search starts after the reason's line, so the usage text must follow it. For "no
        // command given" that is offset 29: 12 characters of prefix, 16 of reason and the line
        // end. If the error text is shorter than that, the search finds nothing and the check
        // fails without throwing.
        EXPECT_NE(p.err.find("Usage: vell-batch align MANIFEST", first.size()), std::string::npos) << p.err;
    }
}

} // namespace
