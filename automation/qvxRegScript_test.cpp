/*
 * Checks how qvxRegScript reads a registration script into two ordered operation lists, one to
 * register and one to unregister, by comparing them with operations built by the small helpers
 * below. A full class script shows the common shape. A parameterized table covers case, quoting,
 * replacements, numbers, kept keys, several roots and line breaks. A second table checks that each
 * refused script gives an error text starting with its line. The same object is parsed again after
 * success, and a failed read must leave both lists empty.
 */
#include "automation/qvxRegScript.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qvx {
namespace {

using Kind = qvxRegOp::Kind;
// Most cases write below HKEY_CLASSES_ROOT, so the helpers take it as their default root.
constexpr auto CR = qvxRegScriptRoot::ClassesRoot;

// A key creation carries only root and path; its name, type, text and number stay empty or zero.
qvxRegOp Create(qvString path, qvxRegScriptRoot root = CR) {
    return qvxRegOp::Key(Kind::CreateKey, root, std::move(path));
}
// The fields follow the order PrintTo shows, with the fifth as the value type; text values and
// number values use different type codes and leave the other payload empty or zero.
qvxRegOp SetText(qvString path, qvString name, qvString text, qvxRegScriptRoot root = CR) {
    return {Kind::SetValue, root, std::move(path), std::move(name), 1, std::move(text), 0};
}
qvxRegOp SetNumber(qvString path, qvString name, std::uint32_t number) {
    return {Kind::SetValue, CR, std::move(path), std::move(name), 4, {}, number};
}
// Deleting a whole tree is expected at two points: before a ForceRemove key is created, and when
// unregistering a key that is not kept.
qvxRegOp Tree(qvString path, qvxRegScriptRoot root = CR) {
    return qvxRegOp::Key(Kind::DeleteTree, root, std::move(path));
}
// Deleting a single value is what unregistering expects for values written under a NoRemove key,
// which itself stays.
qvxRegOp Value(qvString path, qvString name) {
    return qvxRegOp::Key(Kind::DeleteValue, CR, std::move(path), std::move(name));
}

// Each UTF-16 unit becomes one char on its own, which is exact only for ASCII; that is enough for
// error texts and failure messages.
std::string Narrow(const qvString& text) { return std::string(text.begin(), text.end()); }

}  // namespace

// Operations print as "kind root path [name] type text number".
void PrintTo(const qvxRegOp& op, std::ostream* os) {
    *os << static_cast<int>(op.kind) << ' ' << static_cast<int>(op.root) << ' '
        << Narrow(op.path) << " [" << Narrow(op.name) << "] " << op.type << " '" << Narrow(op.text)
        << "' " << op.number;
}

namespace {

// The class's own script, as the module carries it.
constexpr char16_t kClassScript[] = uR"(HKCR
{
	QvxCom.QVXKavro.1 = s 'QVXKavro Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	QvxCom.QVXKavro = s 'QVXKavro Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	NoRemove CLSID
	{
		ForceRemove {11111111-2222-3333-4444-555555555555} = s 'QVXKavro Class'
		{
			ProgID = s 'QvxCom.QVXKavro.1'
			VersionIndependentProgID = s 'QvxCom.QVXKavro'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'both'
			}
		}
	}
}
)";

// Keys come out depth-first in script order, each created before its values and subkeys. NoRemove
// CLSID is still created, and the ForceRemove class key is deleted as a tree just before it is
// created.
TEST(qvxRegScript, ClassScriptRegistersProgIdsAndClassKey) {
    qvxRegScript script;
    // The module's path arrives prepared for the script's quotes.
    ASSERT_TRUE(script.Parse(kClassScript,
                             {{u"Module", qvxRegScript::Quote(u"C:\\It's here\\qvxCom.dll")}}))
        << Narrow(script.Error());
    // Script paths join nested key names with a single backslash below the root.
    const qvString cls = u"CLSID\\{11111111-2222-3333-4444-555555555555}";
    const std::vector<qvxRegOp> expected = {
        Create(u"QvxCom.QVXKavro.1"),
        SetText(u"QvxCom.QVXKavro.1", u"", u"QVXKavro Class"),
        Create(u"QvxCom.QVXKavro.1\\CLSID"),
        SetText(u"QvxCom.QVXKavro.1\\CLSID", u"", u"{11111111-2222-3333-4444-555555555555}"),
        Create(u"QvxCom.QVXKavro"),
        SetText(u"QvxCom.QVXKavro", u"", u"QVXKavro Class"),
        Create(u"QvxCom.QVXKavro\\CLSID"),
        SetText(u"QvxCom.QVXKavro\\CLSID", u"", u"{11111111-2222-3333-4444-555555555555}"),
        Create(u"CLSID"),
        Tree(cls),
        Create(cls),
        SetText(cls, u"", u"QVXKavro Class"),
        Create(cls + u"\\ProgID"),
        SetText(cls + u"\\ProgID", u"", u"QvxCom.QVXKavro.1"),
        Create(cls + u"\\VersionIndependentProgID"),
        SetText(cls + u"\\VersionIndependentProgID", u"", u"QvxCom.QVXKavro"),
        Create(cls + u"\\InprocServer32"),
        SetText(cls + u"\\InprocServer32", u"", u"C:\\It's here\\qvxCom.dll"),
        SetText(cls + u"\\InprocServer32", u"ThreadingModel", u"both"),
    };
    // Quote doubled the apostrophe in the module path, and reading the quoted text turns it back
    // into one, so the written path equals the original.
    EXPECT_EQ(script.RegisterOps(), expected);

    // Unregistering removes both ProgID keys and the class key, never CLSID itself.
    EXPECT_EQ(script.UnregisterOps(),
              (std::vector<qvxRegOp>{Tree(u"QvxCom.QVXKavro.1"), Tree(u"QvxCom.QVXKavro"), Tree(cls)}));
}

// `what` only documents the case; test names come from the case index.
struct ParseCase {
    const char* what;
    const char16_t* script;
    std::vector<qvxRegOp> registerOps;
    std::vector<qvxRegOp> unregisterOps;
};

class qvxRegScriptParse : public ::testing::TestWithParam<ParseCase> {};

// Every case gets both Module and Module_Raw, so a case can show that replacement names match
// regardless of case.
TEST_P(qvxRegScriptParse, Operations) {
    const ParseCase& c = GetParam();
    qvxRegScript script;
    ASSERT_TRUE(script.Parse(c.script, {{u"Module", u"m.dll"}, {u"Module_Raw", u"raw"}}))
        << Narrow(script.Error());
    EXPECT_EQ(script.RegisterOps(), c.registerOps);
    EXPECT_EQ(script.UnregisterOps(), c.unregisterOps);
}

// The expected lists show these orders: a key's values come before its subkeys when registering;
// when unregistering a kept key, its subkeys are handled before its values are deleted one by one;
// a nested NoRemove key adds nothing of its own. Quoted words are always names, never keywords.
INSTANTIATE_TEST_SUITE_P(
    Cases, qvxRegScriptParse,
    ::testing::Values(
        ParseCase{"empty script", u"  \r\n\t ", {}, {}},
        ParseCase{"empty root", u"HKCR { }", {}, {}},
        ParseCase{"key without value", u"HKCR { A }", {Create(u"A")}, {Tree(u"A")}},
        ParseCase{"root and keywords without regard to case",
                  u"hkey_classes_root { noremove A { FORCEREMOVE B VAL x = S 'y' } }",
                  {Create(u"A"), SetText(u"A", u"x", u"y"), Tree(u"A\\B"), Create(u"A\\B")},
                  {Tree(u"A\\B"), Value(u"A", u"x")}},
        ParseCase{"replacement names without regard to case, %% stands for %",
                  u"HKCR { A = s '%module%' { val R = s '%MODULE_RAW%' val P = s '100%%' } }",
                  {Create(u"A"), SetText(u"A", u"", u"m.dll"), SetText(u"A", u"R", u"raw"),
                   SetText(u"A", u"P", u"100%")},
                  {Tree(u"A")}},
        ParseCase{"quoted names with spaces, braces and doubled quotes",
                  u"HKCR { 'My Key {x}' = s 'it''s' { val 'a b' = s '' } }",
                  {Create(u"My Key {x}"), SetText(u"My Key {x}", u"", u"it's"),
                   SetText(u"My Key {x}", u"a b", u"")},
                  {Tree(u"My Key {x}")}},
        ParseCase{"quoted keywords are names",
                  u"HKCR { 'NoRemove' { 'val' } }",
                  {Create(u"NoRemove"), Create(u"NoRemove\\val")},
                  {Tree(u"NoRemove")}},
        ParseCase{"number values, decimal and hexadecimal",
                  u"HKCR { A { val D = d '42' val H = d 0xFFFFFFFF } }",
                  {Create(u"A"), SetNumber(u"A", u"D", 42), SetNumber(u"A", u"H", 0xFFFFFFFFu)},
                  {Tree(u"A")}},
        ParseCase{"values of a kept key are removed one by one",
                  u"HKCR { NoRemove A { val V = s 'x' NoRemove B { C } } }",
                  {Create(u"A"), SetText(u"A", u"V", u"x"), Create(u"A\\B"), Create(u"A\\B\\C")},
                  {Tree(u"A\\B\\C"), Value(u"A", u"V")}},
        ParseCase{"several roots",
                  u"HKLM { A } HKCU { B } HKEY_LOCAL_MACHINE { C }",
                  {Create(u"A", qvxRegScriptRoot::LocalMachine),
                   Create(u"B", qvxRegScriptRoot::CurrentUser),
                   Create(u"C", qvxRegScriptRoot::LocalMachine)},
                  {Tree(u"A", qvxRegScriptRoot::LocalMachine),
                   Tree(u"B", qvxRegScriptRoot::CurrentUser),
                   Tree(u"C", qvxRegScriptRoot::LocalMachine)}},
        ParseCase{"lines split anywhere",
                  u"HKCR\n{\nA\n=\ns\n'x\ny'\n{\n}\n}\n",
                  {Create(u"A"), SetText(u"A", u"", u"x\ny")},
                  {Tree(u"A")}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) {
        // Test names may hold only letters, digits and underscores, so the descriptive texts
        // cannot serve as names.
        return "case" + std::to_string(param.index);
    });

struct ErrorCase {
    const char16_t* script;
    const char* error;  // the start of the error text
};

class qvxRegScriptError : public ::testing::TestWithParam<ErrorCase> {};

// A good script is parsed first so the later failure must clear operations that already exist.
TEST_P(qvxRegScriptError, RefusedWithLine) {
    qvxRegScript script;
    ASSERT_TRUE(script.Parse(u"HKCR { A }", {}));
    EXPECT_FALSE(script.Parse(GetParam().script, {{u"Module", u"m.dll"}}));
    // Only the start of the message is compared, so the wording after it may add detail.
    EXPECT_EQ(Narrow(script.Error()).substr(0, std::string(GetParam().error).size()),
              GetParam().error);
    // A failed read leaves no operations of an earlier script behind.
    EXPECT_TRUE(script.RegisterOps().empty());
    EXPECT_TRUE(script.UnregisterOps().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, qvxRegScriptError,
    ::testing::Values(
        ErrorCase{u"HKXX { A }", "line 1: unknown root key 'HKXX'"},
        ErrorCase{u"'HKCR' { A }", "line 1: unknown root key 'HKCR'"},
        ErrorCase{u"HKCR A", "line 1: '{' expected, not 'A'"},
        ErrorCase{u"HKCR {\n A {\n B\n", "line 3: '}' expected"},
        ErrorCase{u"HKCR { A = s 'open }", "line 1: quoted text without its end"},
        ErrorCase{u"HKCR { A = x 'y' }", "line 1: unknown value type 'x'"},
        ErrorCase{u"HKCR { A = s }", "line 1: value expected before '}'"},
        ErrorCase{u"HKCR { A = d '12a' }", "line 1: not a number: 12a"},
        ErrorCase{u"HKCR { A = d '4294967296' }", "line 1: not a number"},
        ErrorCase{u"HKCR { A { val = s 'x' } }", "line 1: value name expected before '='"},
        ErrorCase{u"HKCR { A { val V s 'x' } }", "line 1: '=' expected, not 's'"},
        ErrorCase{u"HKCR { val V = s 'x' }", "line 1: a value needs a key"},
        ErrorCase{u"HKCR { '' }", "line 1: empty key name"},
        ErrorCase{u"HKCR { 'A\\B' }", "line 1: key name with '\\'"},
        ErrorCase{u"HKCR {\n\n A = s '%Other%' }", "line 3: no replacement for %Other%"},
        ErrorCase{u"HKCR { A = s '50% }", "line 1: '%' without its closing '%'"},
        ErrorCase{u"HKCR { NoRemove }", "line 1: key name expected before '}'"}));

// Keys nested deeper than a registration needs are refused with the line of the first key too
// deep, however deep the script goes (50,000 levels once overflowed the reader's stack).
TEST(qvxRegScript, DeepNestingIsRefusedWithItsLine) {
    auto nested = [](int depth) {
        qvString text = u"HKCR {\n";
        for (int i = 0; i < depth; ++i) text += u"K {\n";
        for (int i = 0; i < depth; ++i) text += u"}\n";
        return text + u"}\n";
    };
    qvxRegScript script;
    // 64 levels below the root is the deepest a script may go.
    EXPECT_TRUE(script.Parse(nested(64), {})) << Narrow(script.Error());
    // Both depths report the same line, so reading stops at the 65th key rather than after reading
    // the whole script.
    for (int depth : {65, 50000}) {
        EXPECT_FALSE(script.Parse(nested(depth), {}));
        EXPECT_EQ(Narrow(script.Error()), "line 66: keys nested more than 64 deep");
        EXPECT_TRUE(script.RegisterOps().empty());
    }
}

// Each apostrophe is doubled and backslashes stay as they are: "a'b''c" becomes "a''b''''c".
TEST(qvxRegScript, QuoteDoublesQuotesOnly) {
    EXPECT_EQ(qvxRegScript::Quote(u"C:\\a'b''c\\d.dll"), u"C:\\a''b''''c\\d.dll");
    EXPECT_EQ(qvxRegScript::Quote(u""), u"");
}

}  // namespace
}  // namespace qvx
