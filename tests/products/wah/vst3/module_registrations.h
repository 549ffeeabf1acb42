#pragma once

#include <cstddef>

// What the "Pellow Wah" module's start-up registers: every class of the object registry (the VST 2
// and VST 3 property values and their file loaders among them) and the hosting skin action types
// that have a maker. Checked in a program linked as the module is, and in the built module.
namespace Orlo::TestLookups::WahModule {

inline constexpr const char* kFunction = "{EC7456EE-AA8C-421c-B49E-3E5CA6519665}";
inline constexpr const char* kBinaryFunction = "{C3FE0CFA-7AAC-413b-B803-A9B885B86EE1}";
inline constexpr const char* kConstant = "{EAD44198-7EE3-4880-BC12-476597EF40AA}";
inline constexpr const char* kPropertyValue = "{DED55871-A4C3-4ccf-856E-9EBFB0637FD9}";
inline constexpr const char* kPluginPropertyValue = "{1CB9A905-C305-400d-8779-1D74B17255AB}";
inline constexpr const char* kPropertyValueLoader = "{B65A11D7-5588-436B-9418-4E0C965068B1}";

struct CRegistration
{
    const char* classId;
    const char* interfaceId;
};

// Class id, interface id; plain values and the data buffer are their own interface.
inline constexpr CRegistration kRegistrations[] = {
    // One-variable library functions.
    {"{7D162F87-5903-4052-9DE6-1A40211A5812}", kFunction}, // Abs
    {"{BC7532AE-67AC-4498-9173-B49FBADBBCD8}", kFunction}, // Ceil
    {"{8D84EA0E-1D78-4169-96A2-A6C37A8ACD46}", kFunction}, // Cos
    {"{83C7C189-D7BB-4b92-899F-892D82545E44}", kFunction}, // Cosh
    {"{40211AEA-B310-4254-BE94-B7E5B99CE707}", kFunction}, // Exp
    {"{D40F8690-718C-4618-8C0F-0557C0DE4093}", kFunction}, // Floor
    {"{18C4A2D7-BD79-486a-B12E-B21F32FBBF0F}", kFunction}, // FromdB
    {"{83A9F6B1-2360-44f2-9EA2-C0A75A47A554}", kFunction}, // Identity
    {"{7367BBAB-A156-48b9-A512-4F1912C56839}", kFunction}, // Log
    {"{69196412-EAD8-45aa-B0F6-BD128B2E5E8E}", kFunction}, // Negate
    {"{8D0E0F88-5C79-4f48-AD24-1C6BE1A8904B}", kFunction}, // NormExp1
    {"{47C095AC-4502-4b60-97D3-B3D3F3A7A87A}", kFunction}, // NormExp2
    {"{F9CA1474-22AE-400b-AFC8-D9A077738A81}", kFunction}, // NormExp3
    {"{FB1F81BF-F8E7-40ba-8EBE-403988A2E994}", kFunction}, // NormExp
    {"{10DF14BD-357A-4458-905B-369AD2FD8B21}", kFunction}, // NormLog1
    {"{716AB1B3-FEA8-4dec-B3EA-99B1CCDF852D}", kFunction}, // NormLog2
    {"{7F4CF089-3DF2-40e4-83F3-736603B40160}", kFunction}, // NormLog3
    {"{94E073D9-BACD-49be-B08C-A70980F5E84E}", kFunction}, // NormLog
    {"{A5C847A7-CAE4-4950-AE75-F03245ACDAD9}", kFunction}, // NormSymSquare
    {"{4C6119FA-911C-4C11-80D8-9BA9BBE844DA}", kFunction}, // NormSymSquareRoot
    {"{F6D3F1CB-9FC7-414e-A0EF-A5D60928AC52}", kFunction}, // Not
    {"{D5FB4F0A-614D-422e-877F-87FB9894ADCB}", kFunction}, // Round
    {"{9753A270-3E4D-48B8-AA98-37483A960268}", kFunction}, // SignedSquare
    {"{44A1E876-9610-4AF3-8684-D90A779E2E7B}", kFunction}, // SignedSquareRoot
    {"{50F1B4E0-13CD-42b1-AD49-4D63F0CF2432}", kFunction}, // Sin
    {"{07429AE8-D018-4df8-B2F3-C9534773818F}", kFunction}, // Sinh
    {"{F31A0DDB-1670-420a-AA0B-4AED41271DBC}", kFunction}, // Square
    {"{9BA5267D-D300-4315-8C25-BDF46423F139}", kFunction}, // SquareRoot
    {"{4E0F4888-B561-4e5a-9563-315B667D1E18}", kFunction}, // Tan
    {"{37350F24-0D6A-43ac-BAF2-EC78838DA237}", kFunction}, // Tanh
    {"{9C5BC273-DBD2-4900-B2C7-BAA8A4284487}", kFunction}, // TodB
    // Two-variable library functions.
    {"{CB069C1A-0CF5-46e2-B43F-E0DDDCDC739F}", kBinaryFunction}, // And
    {"{9038848C-7E52-4f6e-AE4A-ED90434DA85A}", kBinaryFunction}, // Average
    {"{4DBEFED1-6F7A-4A1A-9611-87AC7CB54F66}", kBinaryFunction}, // BitValue
    {"{B32E9916-D75D-4a9f-B240-C07B49A87E16}", kBinaryFunction}, // Difference
    {"{9704DD1D-629D-45ea-AB62-D54657D47EC9}", kBinaryFunction}, // Distance
    {"{B5669294-5F80-4c67-B405-5D4B61363532}", kBinaryFunction}, // Division
    {"{63B8D979-D152-438a-87B6-B48231AA2B6E}", kBinaryFunction}, // Equality
    {"{7C4EE5B2-03D0-4d5c-A040-35E565535C0A}", kBinaryFunction}, // GreaterThan
    {"{1840E00F-B2A7-46e7-B48B-79ECC2E61AEA}", kBinaryFunction}, // GreaterThanEqual
    {"{A8DC6D2E-36B4-4c13-859A-A79594E40ABA}", kBinaryFunction}, // LowerThan
    {"{AEE0F237-8EEC-43fc-B440-EFA3DC05AA2E}", kBinaryFunction}, // LowerThanEqual
    {"{B48E24EF-CB0D-4bc6-B55E-370474A89CE7}", kBinaryFunction}, // Max
    {"{95C6E20A-3D3C-4087-AE9E-33900A0BE55C}", kBinaryFunction}, // Min
    {"{5300A115-1DD0-4694-B21A-6D6E1232AF8A}", kBinaryFunction}, // Module
    {"{531FD5C1-F795-41af-8E20-BB3B4C1DAEA4}", kBinaryFunction}, // Modulo
    {"{BA4B3571-18B4-41af-90BE-C43889CFB186}", kBinaryFunction}, // NotEqual
    {"{31547569-62DE-4f2d-817B-E272ACD7E188}", kBinaryFunction}, // Or
    {"{F9BD87B6-6B43-4678-BF35-84EB34DC47C2}", kBinaryFunction}, // Power
    {"{6CD1764A-CCA1-4872-B522-E5D286388A08}", kBinaryFunction}, // Product
    {"{A5E6BA89-DBC5-4659-BCAB-6CAD11C0FDB3}", kBinaryFunction}, // Sum
    {"{665E9CCB-3130-40d1-A010-CF45501EF826}", kBinaryFunction}, // X
    {"{5B8476AC-CC3B-4cd5-9F3B-3AB71CE7E2D0}", kBinaryFunction}, // Y
    // Operations on two functions.
    {"{B8280134-87FF-44ae-809E-1B645160B214}", kFunction}, // sum
    {"{3D5E106B-C306-476c-8817-24E755168A5C}", kFunction}, // product
    {"{F95377FF-6828-4a2d-8CB9-2A63C47EA65D}", kFunction}, // difference
    {"{41B8F3B2-540C-4c85-B874-FFA435C71129}", kFunction}, // division
    // Function objects.
    {"{72E2E475-5248-41cb-BBE2-9E1F1E4BAF30}", kFunction},       // constant function
    {"{D21815E0-885C-4996-B493-90E08E953055}", kBinaryFunction}, // constant binary function
    {"{8794ACBA-1CC8-4ab8-902F-3A2C352E66CE}", kConstant},       // constant
    {"{C6B18AB7-10C4-46c3-975E-91255060ECA9}", kFunction},       // composition
    {"{FA439331-DF20-4e00-8922-1FEEE83F9B39}", kFunction},       // combination
    {"{709DCE8B-8C2B-44c4-AF00-EF02D7F53121}", kFunction},       // proxy
    {"{852FDB81-5DDA-4440-9598-AF98A8CFBC3D}", kFunction},       // swept values
    {"{D4E5AB2C-72BD-446e-BC18-BA7745DCA94A}", kBinaryFunction}, // swept curves
    {"{A8FBFEF4-0FFE-41a6-83AC-D8B94B84AABF}", kBinaryFunction}, // binary combination
    {"{D9BEEC6F-C530-46c7-A19C-FF009E5E2C26}", kBinaryFunction}, // binary composition
    {"{3F409A8F-20F5-4531-80DA-99441215C125}", kBinaryFunction}, // binary proxy
    {"{5145420A-1DCF-449e-8AC4-0006CF96D0F2}", kConstant},       // constants combination
    {"{83F37E7C-0ABF-4083-9F35-DD6310CC0951}", kConstant},       // constant composition
    {"{73BD765D-A0CB-4069-8B58-A08ABA3A88F7}", kFunction},       // functions if
    {"{3CBEA486-8961-436A-8448-1A70D5E80E37}", kBinaryFunction}, // binary functions if
    {"{549EE09F-9F56-4242-88D7-AE4A6F915E8B}", kConstant},       // constants if
    // Filter responses.
    {"{F5A5C4CC-51D6-49ec-A269-A3B2B1E8037E}", kFunction}, // biquad gain
    {"{EAC674E4-4C25-46bd-8D83-F9BB83604BA7}", kFunction}, // biquad phase shift
    {"{6B11EF2E-A2FC-461f-8775-5CAA554B2F35}", kFunction}, // mono quad gain
    {"{48B0C70A-D795-4688-B588-A030C7283963}", kFunction}, // mono quad phase shift
    {"{72AD14F5-FAB4-49ca-ADF7-1D4E49DA19FF}", kFunction}, // cascade gain response
    // Custom property values.
    {"{161949FE-1A10-44e5-80F6-0B946CA65F5B}", kPropertyValue}, // empty value
    {"{60E838D9-DCCA-411A-ACB4-8467D45379C0}", kPropertyValue}, // function value
    {"{07CCE9DC-E06A-43B9-B552-9D297CC5ED98}", kPropertyValue}, // binary function value
    {"{C01F507E-1AD7-494C-819F-CD269B04257B}", kPropertyValue}, // sub-skin data
    {"{8A0BC79F-ADAB-4435-9537-FBEF9CBB138C}", kPropertyValue}, // PCA data
    {"{05F50BE1-02C8-48A6-9340-CF3D48BBF570}", kPropertyValue}, // DSP state
    {"{8AEA2701-2745-4DF5-A676-A38410DC2723}", kPropertyValue}, // MIDI routing table
    {"{D0A22DA4-83B1-4dd4-A037-7509D066EE26}", kPropertyValue}, // parameter mapping table
    // Hosted plug-ins: built-in, VST 2, VST 3, with the two file loaders.
    {"{3E2902C6-FFDD-448D-8848-B2BE23C77690}", kPluginPropertyValue},
    {"{3E2902C6-FFDD-448D-8848-B2BE23C77690}", kPropertyValue},
    {"{37B3E375-2258-4189-8507-350088B68F4C}", kPluginPropertyValue},
    {"{37B3E375-2258-4189-8507-350088B68F4C}", kPropertyValue},
    {"{E7787AC0-ACF0-4D05-835B-2B2873E09513}", kPropertyValueLoader},
    {"{F3E2022D-A285-4F68-9D9A-9BD01C3C1479}", kPluginPropertyValue},
    {"{F3E2022D-A285-4F68-9D9A-9BD01C3C1479}", kPropertyValue},
    {"{5B0B1FE2-600B-465C-8475-406D0F298701}", kPropertyValueLoader},
    // Plain values and the data buffer.
    {"{48317915-FFB3-43b3-BE98-21A9441D79C3}", "{48317915-FFB3-43b3-BE98-21A9441D79C3}"}, // char
    {"{D7393EC0-18C1-4733-B0B0-26C5E5CBFBE9}", "{D7393EC0-18C1-4733-B0B0-26C5E5CBFBE9}"}, // float
    {"{78341601-E4A6-4c98-88F4-79B2619C9AE1}", "{78341601-E4A6-4c98-88F4-79B2619C9AE1}"}, // double
    {"{E39EF26D-BED5-40a7-8E3F-F563B4FC5CCE}", "{E39EF26D-BED5-40a7-8E3F-F563B4FC5CCE}"}, // data buffer
};

inline constexpr std::size_t kRegistrationCount = 98;

// The types a connected skin GUI registers: the load-plug-in action under its two names and the
// six small actions on a hosted plug-in.
inline constexpr const char* kHostingActionTypes[] = {"load_plugin_action",
                                                      "PluginHost::ShowPluginMenu",
                                                      "PluginHost::LoadPluginPreset",
                                                      "PluginHost::ListPluginParameters",
                                                      "PluginHost::PluginParameterPositionToString",
                                                      "PluginHost::PluginParameterStringToPosition",
                                                      "PluginHost::TogglePluginParamLearn",
                                                      "PluginHost::TogglePluginParamsAssign"};

} // namespace Orlo::TestLookups::WahModule
