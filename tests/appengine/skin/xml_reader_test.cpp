/*
 * Feeds XML text held in memory to the reader and compares the events that reach a logging
 * handler. The cases cover conversion to UTF-8, external entities and DTDs that must stay
 * unloaded, runaway entity expansion, and the line given for a fatal error. A document's problems
 * arrive through the handler's callbacks, while the read result stays kRead even for malformed
 * text, so the tests look at both. A loopback listener serves as a tripwire for network access.
 */
#include "appengine/skin/xml_reader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/named_attributes.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::AppEngine;

namespace {

class CEventLog final : public IXmlReaderHandler
{
public:
    void OnStartElement(const char* name, CXMLNamedAttributes& attributes) override
    {
        // Only the attribute v is logged, as name=value; an element without it is logged by its
        // name alone.
        const char* value = attributes.GetValue("v");
        starts.push_back(std::string(name) + (value ? std::string("=") + value : ""));
    }
    void OnEndElement(const char*) override {}
    void OnWarning(int, const char* message) override { warnings.emplace_back(message); }
    void OnError(int, const char* message) override { errors.emplace_back(message); }
    void OnFatalError(int line, const char* message) override
    {
        // A fatal error also joins the error list, so one count covers both kinds.
        fatalLine = line;
        errors.emplace_back(message);
    }

    std::vector<std::string> starts;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    int fatalLine = 0;
};

// A listening socket on a free local port that records whether anybody connected.
class CLocalListener
{
public:
    CLocalListener()
    {
        // Non-blocking, so that the later accept returns at once when nobody has connected.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the zeroed address is 0, which lets the system choose a free one;
        // getsockname then reads back the choice. If a step fails, m_port stays 0, which the test
        // checks before relying on the listener.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~CLocalListener()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int Port() const { return m_port; }
    bool WasConnected() const
    {
        // The system completes connections into the listen queue by itself, so one made during the
        // read is still waiting here. Each call takes one connection off that queue.
        const int client = ::accept(m_socket, nullptr, nullptr);
        if (client >= 0) {
            ::close(client);
            return true;
        }
        // An empty queue is the one outcome that counts as not connected. Another failure, such as
        // a bad socket, reports true, so a broken listener fails the test instead of passing it.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

EXmlReadResult Read(CEventLog& events, const std::string& text)
{
    CXmlReader reader(events);
    return reader.Read(text.data(), text.size());
}

} // namespace

TEST(XmlReader, ReadsElementsAndAttributesAsUtf8)
{
    CEventLog events;
    // Covers a raw two-byte character, a named entity and a numeric reference: U+263A comes out as
    // the three bytes e2 98 ba.
    EXPECT_EQ(Read(events,
                   "<?xml version='1.0' encoding='UTF-8'?><SKIN><E v='caf\xc3\xa9 &amp; &#x263A;'/></SKIN>"),
              EXmlReadResult::kRead);
    EXPECT_EQ(events.starts, (std::vector<std::string>{"SKIN", "E=caf\xc3\xa9 & \xe2\x98\xba"}));
    EXPECT_TRUE(events.errors.empty());

    CEventLog latin;
    // The single Latin-1 byte e9 must arrive as the UTF-8 pair c3 a9.
    EXPECT_EQ(Read(latin, "<?xml version='1.0' encoding='ISO-8859-1'?><E v='\xe9'/>"), EXmlReadResult::kRead);
    EXPECT_EQ(latin.starts, std::vector<std::string>{"E=\xc3\xa9"});
}

TEST(XmlReader, NeverLoadsExternalEntitiesOrDtds)
{
    CTempFolder folder;
    // If either entity naming this file were loaded, a B would show up among the started elements.
    folder.MakeFile("probe.xml", "<B/>");
    folder.MakeFile("probe.dtd", "<!ENTITY inner '<B/>'>");
    CLocalListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string port = std::to_string(listener.Port());
    // Tries each way out of the document: an external DTD subset and a general entity over HTTP, a
    // file by URL and by plain path, and a parameter entity that is referenced inside the internal
    // subset.
    const std::string document = "<!DOCTYPE SKIN SYSTEM 'http://127.0.0.1:" + port +
                                 "/skin.dtd' [\n"
                                 "<!ENTITY file SYSTEM 'file://" +
                                 folder / "probe.xml" +
                                 "'>\n"
                                 "<!ENTITY relative SYSTEM '" +
                                 folder / "probe.xml" +
                                 "'>\n"
                                 "<!ENTITY net SYSTEM 'http://127.0.0.1:" +
                                 port +
                                 "/entity'>\n"
                                 "<!ENTITY % param SYSTEM '" +
                                 folder / "probe.dtd" +
                                 "'>\n"
                                 "%param;\n"
                                 "]>\n"
                                 "<SKIN>&file;&relative;&net;<E/></SKIN>";
    CEventLog events;
    EXPECT_EQ(Read(events, document), EXmlReadResult::kRead);
    // E follows the three references, so its presence shows that parsing went on past them.
    EXPECT_EQ(events.starts, (std::vector<std::string>{"SKIN", "E"}));
    EXPECT_FALSE(listener.WasConnected());
}

TEST(XmlReader, EntityExpansionIsLimited)
{
    // Ten levels of ten references each: a billion expansions if nothing stops them.
    std::string dtd = "<!DOCTYPE SKIN [<!ENTITY e0 'lol'>";
    for (int i = 1; i <= 9; ++i) {
        std::string references;
        for (int k = 0; k < 10; ++k)
            references += "&e" + std::to_string(i - 1) + ";";
        // e1 is ten references to e0, or 30 characters; each further level multiplies by ten, so
        // e9 stands for 10^9 copies of the three letters.
        dtd += "<!ENTITY e" + std::to_string(i) + " '" + references + "'>";
    }
    dtd += "]>";
    CEventLog events;
    // The result alone does not show that the limit was hit; the error list does.
    EXPECT_EQ(Read(events, dtd + "<SKIN><E v='&e9;'/></SKIN>"), EXmlReadResult::kRead);
    EXPECT_FALSE(events.errors.empty());
    EXPECT_EQ(events.starts.size(), 1u); // the element holding the expansion is never delivered
}

TEST(XmlReader, ReportsFatalErrorsWithTheirLine)
{
    CEventLog events;
    CXmlReader reader(events);
    EXPECT_EQ(reader.GetCurrentLine(), 0);
    // The end tag that does not match the open E is on the third line, after two newlines.
    const std::string text = "<SKIN>\n<E>\n</SKIN>";
    EXPECT_EQ(reader.Read(text.data(), text.size()), EXmlReadResult::kRead);
    EXPECT_EQ(events.fatalLine, 3);
    EXPECT_EQ(events.errors.size(), 1u);
    // The current line is back to 0 once the read is over, as it was before it.
    EXPECT_EQ(reader.GetCurrentLine(), 0);
}
