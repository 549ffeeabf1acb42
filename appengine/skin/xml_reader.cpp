/*
 * Parses an XML document from memory with Xerces-C++ and passes its elements and problems on to a
 * handler as UTF-8. Read builds a fresh SAX2 reader for each call, and Impl receives its callbacks
 * while parse runs, converts them and forwards them on the caller's thread. Malformed XML is
 * reported through the handler, whereas the returned result tells of exceptions that stopped the
 * parse. Impl also keeps the locator, from which GetCurrentLine answers during a Read.
 */
#include "appengine/skin/xml_reader.h"

#include <new>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "core/named_attributes.h"
#include "core/utf_conversion.h"

namespace Orlo::AppEngine {

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

// Initialises the library once per process and terminates it among the static destructors.
class CXmlLibrary final
{
public:
    CXmlLibrary()
    {
        // A failed start is swallowed here, and m_initialised then keeps the destructor from
        // calling Terminate without a matching Initialize.
        try {
            xc::XMLPlatformUtils::Initialize("en_US");
            m_initialised = true;
        } catch (const xc::XMLException&) {
        }
    }
    ~CXmlLibrary()
    {
        if (m_initialised)
            xc::XMLPlatformUtils::Terminate();
    }
    CXmlLibrary(const CXmlLibrary&) = delete;
    CXmlLibrary& operator=(const CXmlLibrary&) = delete;

private:
    bool m_initialised = false;
};

void EnsureXmlLibrary()
{
    // Built by the first call; C++ makes concurrent first calls wait until it is done.
    static CXmlLibrary library;
}

std::string ToUTF8(const XMLCh* text)
{
    return System::ToUTF8String(reinterpret_cast<const char16_t*>(text));
}

int ToLine(XMLFileLoc line)
{
    // Line numbers may be wider than int: 3000000000 comes out as 2147483647.
    return line > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(line);
}

// Every external entity (DTD, parameter or general entity) reads as an empty document: nothing is
// opened, nothing is fetched.
class CEmptyEntityResolver final : public xc::EntityResolver
{
public:
    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        // The parser deletes the source it gets, but the buffer is static and not adopted. The
        // single byte is only there because an array cannot be empty; the length passed is 0.
        static const XMLByte kNothing[1] = {0};
        return new xc::MemBufInputSource(kNothing, 0, "", false);
    }
};

} // namespace

struct CXmlReader::Impl final : public xc::DefaultHandler
{
    explicit Impl(IXmlReaderHandler& target) : handler(target) {}

    void setDocumentLocator(const xc::Locator* const documentLocator) override { locator = documentLocator; }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const xc::Attributes& attributes) override
    {
        // The set and the converted name live only for this call, so a handler that needs them
        // later must copy them.
        CXMLNamedAttributes set;
        const XMLSize_t count = attributes.getLength();
        for (XMLSize_t i = 0; i < count; ++i)
            set.SetXMLValue(reinterpret_cast<const char16_t*>(attributes.getQName(i)),
                            reinterpret_cast<const char16_t*>(attributes.getValue(i)));
        handler.OnStartElement(ToUTF8(qname).c_str(), set);
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname) override
    {
        handler.OnEndElement(ToUTF8(qname).c_str());
    }

    void warning(const xc::SAXParseException& exception) override
    {
        handler.OnWarning(ToLine(exception.getLineNumber()), ToUTF8(exception.getMessage()).c_str());
    }
    void error(const xc::SAXParseException& exception) override
    {
        handler.OnError(ToLine(exception.getLineNumber()), ToUTF8(exception.getMessage()).c_str());
    }
    // Overrides a base method that throws. Returning normally instead lets Read end with kRead on
    // malformed XML, so OnFatalError is the caller's sign of failure.
    void fatalError(const xc::SAXParseException& exception) override
    {
        handler.OnFatalError(ToLine(exception.getLineNumber()), ToUTF8(exception.getMessage()).c_str());
    }

    int Line() const { return locator != nullptr ? ToLine(locator->getLineNumber()) : 0; }

    IXmlReaderHandler& handler;
    const xc::Locator* locator = nullptr;
    bool reading = false;
};

CXmlReader::CXmlReader(IXmlReaderHandler& handler) : m_impl(std::make_unique<Impl>(handler))
{
    EnsureXmlLibrary();
}

CXmlReader::~CXmlReader() = default;

EXmlReadResult CXmlReader::Read(const char* bytes, std::size_t size)
{
    m_impl->locator = nullptr;
    m_impl->reading = true;
    EXmlReadResult result = EXmlReadResult::kRead;
    try {
        // The reader borrows the resolver and the security manager: they must outlive it.
        CEmptyEntityResolver resolver;
        xc::SecurityManager security;
        // Declared after the resolver and the security manager, so it is destroyed before them.
        std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xc::XMLUni::fgXercesSchema, false);
        reader->setFeature(xc::XMLUni::fgXercesSchemaFullChecking, false);
        reader->setFeature(xc::XMLUni::fgXercesLoadSchema, false);
        reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
        reader->setEntityResolver(&resolver);
        reader->setContentHandler(m_impl.get());
        reader->setErrorHandler(m_impl.get());
        // The final false means the bytes are not adopted: they stay the caller's and must remain
        // valid until parse returns.
        const xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes), size, "", false);
        reader->parse(source);
    } catch (const xc::OutOfMemoryException&) {
        result = EXmlReadResult::kOutOfMemory;
    } catch (const std::bad_alloc&) {
        // Has to precede the std::exception handler, which would otherwise catch it as its base
        // class.
        result = EXmlReadResult::kOutOfMemory;
    } catch (const xc::XMLException&) {
        result = EXmlReadResult::kInternalError;
    } catch (const xc::SAXException&) {
        result = EXmlReadResult::kInternalError;
    } catch (const std::exception&) {
        // Other standard exceptions thrown by the handler's own callbacks end up here too.
        result = EXmlReadResult::kInternalError;
    }
    m_impl->reading = false;
    // The locator belonged to the reader, which is gone by now.
    m_impl->locator = nullptr;
    return result;
}

int CXmlReader::GetCurrentLine() const
{
    return m_impl->reading ? m_impl->Line() : 0;
}

} // namespace Orlo::AppEngine
