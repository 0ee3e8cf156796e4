// Ranks on two hosts: network namespaces of their own (10.231.0.1 and
// 10.231.0.2 on a bridge inside a third), mpirun reaching the second through
// an agent that stands in for a remote shell, TCP between them, the files on
// the one file system. The picture and output are those of one process; a
// link cut in mid-render ends the run with a message, a failing status and
// whole lines. Needs root, ip, unshare and mpirun.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/run_trace.h"

namespace {

// The program mpirun starts: trace-mpi, the MPI build of trace.
#ifdef TRACE_MPI_BINARY
const char* const MPI_BINARY = TRACE_MPI_BINARY;
#else
const char* const MPI_BINARY = TRACE_BINARY;
#endif

[[maybe_unused]] bool have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_source(const std::string& name) {
    std::ifstream in(std::string(TRACE_SOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

// hosts.sh up|down PREFIX: the two hosts and the bridge, or their removal
// (their processes killed first).
const char* const HOSTS = R"(#!/bin/sh
p=$2
case $1 in
up)
    set -e
    ip netns add "$p-sw"; ip netns add "$p-a"; ip netns add "$p-b"
    ip -n "$p-sw" link add br0 type bridge
    ip -n "$p-sw" link set br0 up
    n=1
    for h in a b; do
        ip link add "$p-$h" type veth peer name "$p-$h-i"
        ip link set "$p-$h" netns "$p-sw"
        ip link set "$p-$h-i" netns "$p-$h"
        ip -n "$p-sw" link set "$p-$h" master br0 up
        ip -n "$p-$h" link set "$p-$h-i" name eth0
        ip -n "$p-$h" addr add "10.231.0.$n/24" dev eth0
        ip -n "$p-$h" link set eth0 up
        ip -n "$p-$h" link set lo up
        n=$((n + 1))
    done ;;
down)
    for h in a b sw; do
        for pid in $(ip netns pids "$p-$h" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    done
    for h in a b sw; do ip netns del "$p-$h" 2>/dev/null; done
    for h in a b; do ip link del "$p-$h" 2>/dev/null; ip link del "$p-$h-i" 2>/dev/null; done
    true ;;
esac
)";

// In place of ssh: the command runs in the named host's namespace, under a
// host name of its own.
const char* const AGENT = R"(#!/bin/sh
host=$1; shift
case $host in
    10.231.0.1) h=a ;;
    10.231.0.2) h=b ;;
    *) echo "agent: unknown host $host" >&2; exit 255 ;;
esac
exec ip netns exec "$(cat "$(dirname "$0")/prefix")-$h" unshare --uts /bin/sh -c "hostname host-$h; $*"
)";

class Hosts {
  public:
    explicit Hosts(const Sandbox& box)
        : box_(box), prefix_("tr" + std::to_string(getpid() % 100000)) {
        box.write("hosts.sh", HOSTS);
        box.write("agent", AGENT);
        box.write("prefix", prefix_ + "\n");
        box.write("hostfile", "10.231.0.1 slots=2\n10.231.0.2 slots=2\n");
        chmod(box.path("hosts.sh").c_str(), 0755);
        chmod(box.path("agent").c_str(), 0755);
        run_shell(box, "./hosts.sh down " + prefix_ + " >/dev/null 2>&1");
        up_ = run_shell(box, "./hosts.sh up " + prefix_ + " >.hosts 2>&1") == 0;
    }
    ~Hosts() { run_shell(box_, "./hosts.sh down " + prefix_ + " >/dev/null 2>&1"); }
    Hosts(const Hosts&) = delete;
    Hosts& operator=(const Hosts&) = delete;

    bool up() const { return up_; }
    const std::string& prefix() const { return prefix_; }

    // mpirun on the first host, two ranks on each, bounded in time.
    std::string mpirun() const {
        return "timeout -k 5 60 ip netns exec " + prefix_ +
               "-a mpirun --allow-run-as-root --oversubscribe "
               "--bind-to none -np 4 --hostfile hostfile --mca plm_rsh_agent " +
               quote(box_.path("agent")) +
               " --mca btl tcp,self --mca btl_tcp_if_include eth0 --mca oob_tcp_if_include eth0"
               " --mca oob_tcp_keepalive_time 1 --mca oob_tcp_keepalive_intvl 1 --mca "
               "oob_tcp_keepalive_probes 3 ";
    }

  private:
    const Sandbox& box_;
    const std::string prefix_;
    bool up_ = false;
};

bool can_run() {
#ifdef __SANITIZE_ADDRESS__
    // Open MPI's libraries keep memory to the end, and the namespace agent
    // does not carry the sanitizer's settings into the ranks; the one-host
    // MPI tests still run under the sanitizers.
    return false;
#elif TRACE_MPI_BUILT
    return geteuid() == 0 && have("ip") && have("unshare") && have("mpirun") && have("timeout");
#else
    return false;
#endif
}

TEST(MpiHosts, RanksOnTwoHostsGiveTheBytesOfOneProcess) {
    if (!can_run())
        GTEST_SKIP() << "needs root, ip, unshare, timeout and mpirun, and trace built with MPI";
    Sandbox box;
    Hosts hosts(box);
    ASSERT_TRUE(hosts.up()) << box.read(".hosts");
    box.write("scene.data", read_source("scenes/shapes.data"));

    // Where the ranks ran: two on each host.
    std::string where;
    run_shell(
        box,
        hosts.mpirun() +
            "sh -c 'ip -o -4 addr show eth0' 2>/dev/null | grep -o '10\\.231\\.0\\.[12]' | sort",
        &where);
    EXPECT_EQ(where, "10.231.0.1\n10.231.0.1\n10.231.0.2\n10.231.0.2\n");

    for (const char* options : {"+v +t -w160 -h120", "+v +f -t +a0.2 -w160 -h120"}) {
        const std::string trace = quote(MPI_BINARY) + " " + options + " -iscene.data -opicture";
        EXPECT_EQ(run_shell(box, trace + " >one.out 2>/dev/null </dev/null"), 0);
        const std::string one = box.read("picture");
        std::remove(box.path("picture").c_str());
        EXPECT_EQ(run_shell(box, hosts.mpirun() + trace + " >many.out 2>many.err </dev/null"), 0)
            << box.read("many.err");
        EXPECT_TRUE(box.read("picture") == one) << options;
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(box.read("many.out"), box.read("one.out")) << options;
    }
}

// The plain loop (-u) keeps the render slow enough to be cut.
TEST(MpiHosts, ACutLinkEndsTheRunWithWholeLines) {
    if (!can_run())
        GTEST_SKIP() << "needs root, ip, unshare, timeout and mpirun, and trace built with MPI";
    Sandbox box;
    Hosts hosts(box);
    ASSERT_TRUE(hosts.up()) << box.read(".hosts");
    box.write("scene.data", read_source("scenes/shapes.data"));
    box.write(
        "cut.sh",
        "m=$!\n"
        "for i in $(seq 400); do\n"
        "  [ \"$(stat -c %s picture 2>/dev/null || echo 0)\" -gt 100000 ] && break; sleep 0.05\n"
        "done\n"
        "ip -n " +
            hosts.prefix() + "-sw link set " + hosts.prefix() +
            "-b down\n"
            "wait $m; echo $?\n");
    std::string status;
    run_shell(
        box,
        "(" + hosts.mpirun() + quote(MPI_BINARY) +
            " +t +j1 -u -w1600 -h1200 -iscene.data -opicture >.out 2>.err </dev/null & . ./cut.sh)",
        &status);
    EXPECT_NE(status, "0\n");
    EXPECT_NE(status, "124\n") << "the run had to be ended by the time limit";
    EXPECT_NE(status, "137\n") << "the run had to be killed";
    // Either rank 0 notices the silent rank first, or mpirun notices its
    // lost daemon and ends the job; both say so.
    const std::string said = box.read(".out") + box.read(".err");
    EXPECT_TRUE(said.find("A rank of the distributed run could not be reached") !=
                    std::string::npos ||
                said.find("lost communication with a remote daemon") != std::string::npos)
        << said;
    const std::string picture = box.read("picture");
    ASSERT_GE(picture.size(), 18u);
    EXPECT_EQ((picture.size() - 18) % (1600 * 3), 0u);
    EXPECT_LT(picture.size(), 18u + 1600 * 3 * 1200);
}

}  // namespace
